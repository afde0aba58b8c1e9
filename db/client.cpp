// Loading the client library at run time.
#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#include "db/fb.h"
#include "db/internal.h"

namespace velmor::db::internal {

namespace {

bool isFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

template <typename Function>
void resolve(void* handle, const std::string& file, const char* name, Function& target) {
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    throw Error("Klijentska biblioteka \"" + escapeControlCharacters(file) + "\" nema funkciju \"" +
                name + "\": to nije Firebird klijentska biblioteka ili je prestara. Zamenite je " +
                "bibliotekom Firebird klijenta verzije 3 ili novije.");
  }
  target = reinterpret_cast<Function>(symbol);
}

template <typename Function>
void resolve(void* handle, const std::string& file, const char* name, Entry<Function>& target) {
  resolve(handle, file, name, target.function);
}

// A line that fb_interpret cut to its buffer, without the beginning of a character whose rest
// was cut off (before the "..." that marks the cut).
std::string withoutCutCharacter(std::string line) {
  const bool marked = line.ends_with("...");
  if (marked) line.resize(line.size() - 3);
  std::size_t continuation = 0;
  while (continuation < 3 && continuation < line.size() &&
         (static_cast<unsigned char>(line[line.size() - 1 - continuation]) & 0xC0) == 0x80) {
    ++continuation;
  }
  if (continuation < line.size()) {
    const auto lead = static_cast<unsigned char>(line[line.size() - 1 - continuation]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > continuation + 1) line.resize(line.size() - 1 - continuation);
  }
  return marked ? line + "..." : line;
}

}  // namespace

std::string Client::message(const ISC_STATUS* status) const {
  std::string text;
  char line[1024];
  // fb_interpret moves the pointer it is given along the vector.
  const ISC_STATUS* cursor = status;
  while (interpret(line, sizeof line, &cursor) > 0) {
    if (!text.empty()) text += "\n";
    std::string piece = line;
    if (piece.size() == sizeof line - 1) piece = withoutCutCharacter(piece);
    // A line quotes what it was given (a path, a value): a control character there would break
    // or hide the line wherever it is shown.
    text += escapeControlCharacters(piece);
  }
  return text.empty() ? "Nepoznata greška baze (klijentska biblioteka nije dala opis)." : text;
}

const Client& loadClient(const std::string& location) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Client>> loaded;

  std::string file = kSystemClientLibrary;
  if (isFile(location)) {
    // A name without a slash would make dlopen search the library path instead.
    file = location.find('/') == std::string::npos ? "./" + location : location;
  }

  std::lock_guard<std::mutex> lock(mutex);
  auto found = loaded.find(file);
  if (found != loaded.end()) return *found->second;

  // Never unloaded: handles made through it may outlive any owner.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    // The system's library is missing when the client is not installed; a file at the
    // configured location is the wrong file.
    const std::string advice =
        file == kSystemClientLibrary
            ? "Instalirajte Firebird klijent (paket libfbclient2)."
            : "Zamenite taj fajl bibliotekom Firebird klijenta ili ga uklonite, pa će se "
              "koristiti sistemska biblioteka.";
    throw Error("Klijentska biblioteka \"" + escapeControlCharacters(file) +
                "\" ne može da se učita: " +
                (reason != nullptr ? escapeControlCharacters(reason) : "razlog nije poznat") +
                ". " + advice);
  }
  auto client = std::make_unique<Client>();
  client->file = file;
  try {
    resolve(handle, file, "isc_attach_database", client->attachDatabase);
    resolve(handle, file, "isc_detach_database", client->detachDatabase);
    resolve(handle, file, "isc_start_transaction", client->startTransaction);
    resolve(handle, file, "isc_commit_transaction", client->commitTransaction);
    resolve(handle, file, "isc_rollback_transaction", client->rollbackTransaction);
    resolve(handle, file, "isc_dsql_allocate_statement", client->allocateStatement);
    resolve(handle, file, "isc_dsql_prepare", client->prepare);
    resolve(handle, file, "isc_dsql_describe", client->describe);
    resolve(handle, file, "isc_dsql_sql_info", client->sqlInfo);
    resolve(handle, file, "isc_dsql_execute", client->execute);
    resolve(handle, file, "isc_dsql_execute_immediate", client->executeImmediate);
    resolve(handle, file, "isc_dsql_fetch", client->fetch);
    resolve(handle, file, "isc_dsql_free_statement", client->freeStatement);
    resolve(handle, file, "isc_open_blob2", client->openBlob);
    resolve(handle, file, "isc_get_segment", client->getSegment);
    resolve(handle, file, "isc_close_blob", client->closeBlob);
    resolve(handle, file, "fb_interpret", client->interpret);
  } catch (...) {
    ::dlclose(handle);
    throw;
  }
  return *loaded.emplace(file, std::move(client)).first->second;
}

}  // namespace velmor::db::internal
