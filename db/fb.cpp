// Connection and query over the Firebird client library, with automatic commit.
#include "db/fb.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <utility>

#include "db/internal.h"

namespace velmor::db {

using internal::Client;

namespace {

constexpr unsigned short kDialect = SQL_DIALECT_V6;

// Read committed and no wait: one thread never waits for a lock that only it could release.
const char kTransactionParameters[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                       isc_tpb_rec_version, isc_tpb_nowait};

// The statement without its trailing blanks, line ends and terminators, so that "X ; ;"
// runs as X. Terminators inside the text stay.
std::string statementText(const std::string& sql) {
  std::size_t end = sql.size();
  while (end > 0) {
    char c = sql[end - 1];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ';') break;
    --end;
  }
  return sql.substr(0, end);
}

// "COMMIT" and "COMMIT WORK": under automatic commit nothing is pending, and handing them to
// the server would end the transaction that the statement runs in.
bool isCommit(const std::string& text) {
  std::istringstream words(upperAscii(text));
  std::string first, second, third;
  words >> first >> second >> third;
  return first == "COMMIT" && (second.empty() || second == "WORK") && third.empty();
}

std::int32_t littleEndian(const char* bytes, int length) {
  std::uint32_t value = 0;
  for (int i = 0; i < length; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

template <typename T>
T read(const std::string& data) {
  T value{};
  std::memcpy(&value, data.data(), std::min(sizeof value, data.size()));
  return value;
}

template <typename T>
std::string shortest(T value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value);
  std::string out(text, result.ptr);
  for (char& c : out) {
    if (c == '.') c = formatSettings().decimalSeparator;
  }
  return out;
}

// CHAR values arrive blank-padded to their byte length (up to 4 bytes a character for UTF8);
// keep the declared number of characters.
std::string declaredCharacters(const std::string& data, int charset, int byteLength) {
  int bytesPerCharacter = charset == 4 ? 4 : charset == 3 ? 3 : 1;
  if (bytesPerCharacter == 1) return data;
  std::size_t characters = static_cast<std::size_t>(byteLength / bytesPerCharacter);
  std::size_t count = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if ((static_cast<unsigned char>(data[i]) & 0xC0) != 0x80 && count++ == characters) {
      return data.substr(0, i);
    }
  }
  return data;
}

std::string timeText(ISC_TIME time) {
  unsigned seconds = time / ISC_TIME_SECONDS_PRECISION;
  return formatTime(static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                    static_cast<int>(seconds % 60));
}

std::string dateText(ISC_DATE date) {
  int year, month, day;
  internal::civilDate(date, year, month, day);
  return formatDate(year, month, day);
}

struct XsqldaFree {
  void operator()(XSQLDA* sqlda) const { std::free(sqlda); }
};
using Xsqlda = std::unique_ptr<XSQLDA, XsqldaFree>;

Xsqlda newXsqlda(int columns) {
  auto* sqlda = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(columns)));
  if (sqlda == nullptr) throw std::bad_alloc();
  sqlda->version = SQLDA_VERSION1;
  sqlda->sqln = static_cast<ISC_SHORT>(columns);
  return Xsqlda(sqlda);
}

void addParameter(std::string& block, char tag, const std::string& value) {
  if (value.size() > 255) {
    // Named, not shown: the value may be the password.
    const char* name = tag == isc_dpb_user_name  ? "korisničko ime"
                       : tag == isc_dpb_password ? "lozinka"
                       : tag == isc_dpb_lc_ctype ? "kodna strana"
                                                 : "podešavanje";
    throw Error(std::string("Parametar veze \"") + name +
                "\" je duži od 255 bajtova: skratite ga.");
  }
  block += tag;
  block += static_cast<char>(value.size());
  block += value;
}

void addInteger(std::string& block, char tag, std::int32_t value) {
  block += tag;
  block += static_cast<char>(4);
  for (int i = 0; i < 4; ++i) block += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The error codes of a status vector (ISC_STATUS_LENGTH entries), outermost first.
std::vector<long> errorCodes(const ISC_STATUS* status) {
  std::vector<long> codes;
  for (int i = 0; i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
    if (status[i] == isc_arg_gds) codes.push_back(static_cast<long>(status[i + 1]));
    i += status[i] == isc_arg_cstring ? 3 : 2;
  }
  return codes;
}

// The operating system's error number that a status vector carries (isc_arg_unix); 0 when none.
int systemErrorOf(const ISC_STATUS* status) {
  for (int i = 0; i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
    if (status[i] == isc_arg_unix) return static_cast<int>(status[i + 1]);
    i += status[i] == isc_arg_cstring ? 3 : 2;
  }
  return 0;
}

// How the client library reads a connection string here: "host:path", "host/port:path",
// "[::1]:path" and "inet://host/path" name a server, and so does a file on an NFS mount (the
// library hands it to the server on the file's host). Any other path is a file, or an alias,
// that the in-process engine opens.
bool inProcessPath(const std::string& database) {
  if (database.empty() || database.find(':') != std::string::npos) return false;
  constexpr long kNfsMagic = 0x6969;  // NFS_SUPER_MAGIC
  struct statfs where {};
  if (::statfs(database.c_str(), &where) != 0) {
    const std::size_t slash = database.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : database.substr(0, slash);
    if (::statfs(folder.c_str(), &where) != 0) return true;
  }
  return static_cast<long>(where.f_type) != kNfsMagic;
}

// Why the engine could not open a database whose path may well be right: something of this
// machine, or the database's state, keeps it from being opened.
enum class Refusal {
  None,          // any other failure: no such file, no database, a busy one
  NoPermission,  // the database's file (or a folder on its way) may not be opened by this user
  ReadOnly,      // the file or its file system takes no writes
  ShutDown,      // the database is shut down (full shutdown)
  NotOpened,     // the file could not be opened for another reason of the system
  LockFolder,    // the engine's lock folder, or a file in it, cannot be used by this user
  NoEngine,      // the in-process engine could not be loaded
};

// The file or folder a status vector's failure names: the file of an I/O error (after its
// operation), the object of a failed system request, the lock folder the engine could not make.
std::string namedFileOf(const ISC_STATUS* status) {
  long code = 0;
  long previous = 0;
  int strings = 0;
  for (int i = 0; i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
    const ISC_STATUS kind = status[i];
    if (kind == isc_arg_gds) {
      previous = code;
      code = static_cast<long>(status[i + 1]);
      strings = 0;
    } else if (kind == isc_arg_string || kind == isc_arg_cstring) {
      const auto* text =
          reinterpret_cast<const char*>(status[kind == isc_arg_string ? i + 1 : i + 2]);
      const std::string value = kind == isc_arg_string
                                    ? std::string(text)
                                    : std::string(text, static_cast<std::size_t>(status[i + 1]));
      ++strings;
      if ((code == isc_io_error && strings == 2) || code == isc_lock_dir_access ||
          (code == isc_random && previous == isc_sys_request)) {
        return value;
      }
    }
    i += kind == isc_arg_cstring ? 3 : 2;
  }
  return {};
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The in-process engine's lock folder: FIREBIRD_LOCK, or the engine's default.
std::string lockFolder() {
  const char* configured = std::getenv("FIREBIRD_LOCK");
  return withoutTrailingSlash(configured != nullptr && *configured != '\0' ? configured
                                                                           : "/tmp/firebird");
}

// The folder that a lock-folder failure is about. The engine makes a missing lock folder under a
// temporary name beside it ("<folder>.tmp.XXXXXX") and names that one when it fails.
std::string failedLockFolder(const std::vector<long>& codes, const std::string& named) {
  const auto has = [&codes](long code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };
  if (has(isc_io_error)) return folderOf(named);
  const std::string folder = withoutTrailingSlash(named);
  if (has(isc_lock_dir_access)) {
    const std::size_t temporary = folder.rfind(".tmp.");
    if (temporary != std::string::npos && temporary > folder.find_last_of('/')) {
      return folder.substr(0, temporary);
    }
  }
  return folder;
}

// What the engine refused (see Refusal); named is the file the failure names.
Refusal refusalOf(const std::vector<long>& codes, int systemError, const std::string& named,
                  const std::string& database) {
  const auto has = [&codes](long code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };
  const bool denied = systemError == EACCES || systemError == EPERM || systemError == EROFS;
  // The lock folder fails before the database is looked at, whatever its path.
  if (has(isc_lock_dir_access) || (has(isc_sys_request) && denied && !named.empty())) {
    return Refusal::LockFolder;
  }
  if (!inProcessPath(database)) return Refusal::None;
  // An I/O error names its file: one of the engine's lock files, or the database's.
  if (has(isc_io_error) && !named.empty() && named != database && folderOf(named) == lockFolder()) {
    return Refusal::LockFolder;
  }
  if (has(isc_io_error) && has(isc_io_open_err) &&
      (systemError == EACCES || systemError == EPERM)) {
    // Also where a folder on the way may not be entered, so that the file cannot be seen.
    return Refusal::NoPermission;
  }
  struct stat file {};
  if (::stat(database.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return Refusal::None;
  if (has(isc_shutdown)) return Refusal::ShutDown;
  // The engine could open the file for reading only, and it attaches to no database that it
  // may not write.
  if (has(isc_no_priv)) return Refusal::ReadOnly;
  if (has(isc_io_error) && has(isc_io_open_err)) {
    return systemError == EROFS ? Refusal::ReadOnly : Refusal::NotOpened;
  }
  return Refusal::None;
}

// This process's user by name, as the advice to give it rights names it.
std::string userName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string groupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

std::string modeText(mode_t mode) {
  std::string text;
  const char letters[] = "rwx";
  for (int bit = 8; bit >= 0; --bit) {
    text += (mode & (1u << bit)) != 0 ? letters[(8 - bit) % 3] : '-';
  }
  return text;
}

// Which lock folder failed (or which file in it), who must be able to write it, and how to get
// there: the folder's owner, group and mode say whether joining its group is enough.
std::string lockFolderAdvice(const std::vector<long>& codes, int systemError,
                             const std::string& named, const std::string& database) {
  const std::string folder = escapeControlCharacters(failedLockFolder(codes, named));
  if (!inProcessPath(database)) {
    return "Firebird server ne može da koristi svoj folder za zaključavanje " + folder +
           " na računaru servera. Korisnik pod kojim server radi mora da može da upisuje u taj "
           "folder i u fajlove u njemu.";
  }
  const std::string user = userName(::geteuid());
  const std::string because =
      systemError != 0 ? " (" + std::string(std::strerror(systemError)) + ")" : "";
  const bool aFile = std::find(codes.begin(), codes.end(), isc_io_error) != codes.end();

  std::string text = "Firebird ne može da koristi svoj folder za zaključavanje " + folder;
  const char* configured = std::getenv("FIREBIRD_LOCK");
  if (configured != nullptr && *configured != '\0') text += ", zadat promenljivom FIREBIRD_LOCK";
  if (aFile) {
    text += ": fajl " + escapeControlCharacters(named) + " u njemu ne može da se otvori" + because;
  } else if (systemError != 0) {
    text += std::string(": ") + std::strerror(systemError);
  }
  text += ". U taj folder i u fajlove u njemu mora da može da upisuje korisnik " + user +
          ", pod kojim Velmor radi";
  struct stat info {};
  if (::stat((aFile ? named : failedLockFolder(codes, named)).c_str(), &info) != 0) {
    return text + "; folder ne postoji i ne može da se napravi. Napravite ga tako da korisnik " +
           user + " sme da upisuje u njega, pa pokrenite Velmor ponovo.";
  }
  const std::string ownerGroup = groupName(info.st_gid);
  text += std::string("; sada ") + (aFile ? "fajl" : "folder") + " pripada korisniku " +
          userName(info.st_uid) + " i grupi " + ownerGroup + ", s pravima " +
          modeText(info.st_mode) + ". ";
  if ((info.st_mode & S_IWGRP) != 0 && info.st_uid != ::geteuid()) {
    text += "Dodajte korisnika " + user + " u grupu " + ownerGroup +
            " ili mu na drugi način dajte pravo upisa";
  } else {
    text += "Dajte korisniku " + user + " pravo upisa";
  }
  return text + ", pa pokrenite Velmor ponovo.";
}

// The client library's message on a failed attach, with what it leaves out: which database it
// was (a network error names only the host), and why a database that may well be right cannot
// be opened.
std::string attachFailure(const Client& client, const ISC_STATUS* status,
                          const std::string& database, const std::vector<long>& codes,
                          int systemError, const std::string& named, Refusal refusal) {
  std::string text = client.message(status);
  const std::string shown = escapeControlCharacters(database);
  if (database.empty()) {
    text += "\nPutanja baze nije zadata.";
  } else if (text.find(shown) == std::string::npos) {
    text += "\nBaza: " + shown;
  }
  if (internal::databaseInUse(codes)) {
    text +=
        "\nBazu drži otvorenu drugi proces (druga kopija ovog programa ili Firebird server). "
        "Zatvorite ga, pa pokrenite Velmor ponovo.";
  }
  struct stat file {};
  const bool exists = ::stat(database.c_str(), &file) == 0;
  const bool missing = !exists && (errno == ENOENT || errno == ENOTDIR);
  switch (refusal) {
    case Refusal::None:
      break;
    case Refusal::NoPermission:
      text += exists ? "\nFajl baze postoji, ali Velmor nema pravo da ga otvori."
                     : "\nVelmor nema pravo da uđe u folder u kom je fajl baze.";
      text += " Dajte korisniku " + userName(::geteuid()) +
              ", pod kojim Velmor radi, pravo čitanja i upisa u taj fajl i pravo ulaska u "
              "foldere do njega, pa pokrenite Velmor ponovo.";
      break;
    case Refusal::ReadOnly:
      text +=
          "\nFajl baze postoji, ali u njega ne može da se upisuje (fajl ili disk je samo za "
          "čitanje), a Velmor menja bazu. Omogućite upis u fajl baze, pa pokrenite Velmor "
          "ponovo.";
      break;
    case Refusal::ShutDown:
      text +=
          "\nBaza postoji, ali je ugašena (shutdown) i ne prima veze. Vratite je u rad "
          "(gfix -online), pa pokrenite Velmor ponovo.";
      break;
    case Refusal::NotOpened:
      text +=
          "\nFajl baze postoji, ali ne može da se otvori. Proverite taj fajl i disk, pa "
          "pokrenite Velmor ponovo.";
      break;
    case Refusal::LockFolder:
      text += "\n" + lockFolderAdvice(codes, systemError, named, database);
      break;
    case Refusal::NoEngine:
      text +=
          "\nFirebird na ovom računaru ne može da otvori bazu: njegov deo koji radi u "
          "programu (Engine12) nije mogao da se učita za korisnika " +
          userName(::geteuid()) +
          ". Instalirajte ga (paket firebird3.0-server-core) ili dajte tom korisniku pravo "
          "čitanja njegovih fajlova, pa pokrenite Velmor ponovo.";
      break;
  }
  // The engine's failure hides the missing file, which the settings must be told of too.
  if ((refusal == Refusal::LockFolder || refusal == Refusal::NoEngine) && inProcessPath(database) &&
      missing) {
    text += "\nFajl baze " + shown + " ne postoji.";
  }
  return text;
}

// The attach through the in-process engine alone. The default provider chain would first have
// the network provider decline the path, and run its client authentication (a big-number key
// exchange) for nothing, on every attachment. False when the engine declines, its reason in
// status: the caller then takes the default chain, whose answer (and error) is exactly what it
// always was.
bool attachInProcess(const Client& client, const std::string& database,
                     const std::string& parameters, isc_db_handle& handle, ISC_STATUS* status) {
  if (!inProcessPath(database)) return false;
  std::string engineOnly = parameters;
  addParameter(engineOnly, isc_dpb_config, "Providers=Engine12");
  if (engineOnly.size() > 32767) return false;
  isc_db_handle attached = 0;
  client.attachDatabase(status, 0, database.c_str(), &attached,
                        static_cast<short>(engineOnly.size()), engineOnly.data());
  if (client.failed(status)) return false;
  handle = attached;
  ++stats().inProcessAttachments;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct Query::Impl {
  struct Column {
    std::string name;
    int type = 0;
    int scale = 0;
    int subtype = 0;
    int length = 0;
  };
  struct Value {
    bool null = true;
    std::string data;  // raw bytes; VARCHAR without its prefix; a blob's content
  };

  Connection* connection = nullptr;  // cleared when the connection is destroyed
  const Client* client = nullptr;
  isc_tr_handle transaction = 0;
  isc_stmt_handle statement = 0;
  std::string original;  // the statement text for error reports
  bool active = false;
  Xsqlda sqlda;
  std::vector<std::vector<char>> buffers;
  std::vector<short> indicators;
  std::vector<Column> columns;
  std::vector<std::vector<Value>> rows;
  std::size_t position = 0;

  Connection::Impl& connectionImpl();
  isc_db_handle* database();
  [[noreturn]] void fail(const ISC_STATUS* status);
  void begin(const std::string& sql, const std::string& text);
  int statementType();
  void bind();
  void release() noexcept;
  void finish();
  bool fetchRow();
  void fetchAll();
  std::string readBlob(const ISC_QUAD& id);
  void close();
};

struct Connection::Impl {
  const Client* client = nullptr;
  isc_db_handle database = 0;
  std::vector<Query::Impl*> queries;  // every query bound to this connection

  // Closes every open query of the connection; the first failure is raised after all.
  void closeQueries() {
    std::exception_ptr first;
    for (Query::Impl* query : std::vector<Query::Impl*>(queries)) {
      try {
        query->close();
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
    if (first) std::rethrow_exception(first);
  }

  void startTransaction(isc_tr_handle& transaction, const std::string& statement) {
    ISC_STATUS_ARRAY status{};
    client->startTransaction(status, &transaction, 1, &database,
                             static_cast<unsigned short>(sizeof kTransactionParameters),
                             kTransactionParameters);
    if (client->failed(status)) throw Error(client->message(status), statement);
  }

  void commit(isc_tr_handle& transaction, const std::string& statement) {
    ISC_STATUS_ARRAY status{};
    if (client->commitTransaction(status, &transaction) != 0) {
      std::string message = client->message(status);
      std::vector<long> codes = errorCodes(status);
      rollback(transaction);
      throw Error(message, statement, std::move(codes));
    }
  }

  void rollback(isc_tr_handle& transaction) noexcept {
    if (transaction == 0) return;
    ISC_STATUS_ARRAY status{};
    client->rollbackTransaction(status, &transaction);
    transaction = 0;
  }
};

// ---------------------------------------------------------------------------------------------

Connection::Connection() : impl_(std::make_unique<Impl>()) {}

Connection::~Connection() {
  try {
    disconnect();
  } catch (...) {
  }
  // Queries that outlive this connection must not reach back into it.
  for (Query::Impl* query : impl_->queries) query->connection = nullptr;
}

void Connection::connect() {
  if (connected()) return;
  // Bringing a database back online is the undoing of a stopped rebuild's shutdown.
  if (maintenance != Maintenance::BringOnline) throwIfStopRequested();
  std::string lowered = protocol;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!lowered.empty() && lowered.rfind("firebird", 0) != 0 && lowered.rfind("interbase", 0) != 0) {
    throw Error("Protokol \"" + protocol + "\" nije podržan: baza se otvara samo Firebird " +
                "protokolom.");
  }
  // The client library takes the path up to its first NUL: another file would be opened.
  if (database.find('\0') != std::string::npos) {
    throw Error("Baza \"" + escapeControlCharacters(database) +
                "\" ne može da se otvori: putanja ne sme da sadrži znak NUL (\\x00). Ispravite "
                "putanju.");
  }
  const Client& client = internal::loadClient(libraryLocation);

  std::string parameters(1, static_cast<char>(isc_dpb_version1));
  addParameter(parameters, isc_dpb_user_name, user);
  addParameter(parameters, isc_dpb_password, password);
  for (const std::string& line : properties) {
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (upperAscii(line.substr(0, equals)) == "CODEPAGE") {
      addParameter(parameters, isc_dpb_lc_ctype, line.substr(equals + 1));
    }
  }
  addInteger(parameters, isc_dpb_sql_dialect, 3);
  if (maintenance == Maintenance::ShutDownSingle) {
    addInteger(parameters, isc_dpb_shutdown, isc_dpb_shut_single | isc_dpb_shut_attachment);
    addInteger(parameters, isc_dpb_shutdown_delay, 0);
  } else if (maintenance == Maintenance::BringOnline) {
    addInteger(parameters, isc_dpb_online, isc_dpb_shut_normal);
  }
  if (parameters.size() > 32767) {
    throw Error("Parametri veze su duži od 32767 bajtova: skratite ih.");
  }

  isc_db_handle handle = 0;
  ISC_STATUS_ARRAY status{};
  if (!attachInProcess(client, database, parameters, handle, status)) {
    if (inProcessOnly && !client.failed(status)) {
      throw Error("Baza " + escapeControlCharacters(database) +
                  " nije datoteka na ovom računaru: otvara je samo server.");
    }
    // The engine alone answers "unavailable" for a file only when it could not be loaded: the
    // default chain then hands the path to a server on this machine, if one runs.
    const bool noEngine =
        client.failed(status) && errorCodes(status) == std::vector<long>{isc_unavailable};
    if (!inProcessOnly) {
      status[0] = status[1] = 0;
      client.attachDatabase(status, 0, database.c_str(), &handle,
                            static_cast<short>(parameters.size()), parameters.data());
    }
    if (client.failed(status)) {
      std::vector<long> codes = errorCodes(status);
      const int systemError = systemErrorOf(status);
      std::string named = namedFileOf(status);
      const Refusal refusal =
          noEngine ? Refusal::NoEngine : refusalOf(codes, systemError, named, database);
      std::string message =
          attachFailure(client, status, database, codes, systemError, named, refusal);
      throw Error(message, {}, std::move(codes), systemError, std::move(named));
    }
  }
  impl_->client = &client;
  impl_->database = handle;
  ++stats().attachments;
}

void Connection::disconnect() {
  if (!connected()) return;
  std::exception_ptr first;
  try {
    impl_->closeQueries();
  } catch (...) {
    first = std::current_exception();
  }
  ISC_STATUS_ARRAY status{};
  impl_->client->detachDatabase(status, &impl_->database);
  impl_->database = 0;
  if (first) std::rethrow_exception(first);
  if (impl_->client->failed(status)) throw Error(impl_->client->message(status));
}

bool Connection::connected() const { return impl_->database != 0; }

void Connection::executeDirect(const std::string& sql) { executeTogether({sql}); }

void Connection::executeTogether(const std::vector<std::string>& statements) {
  if (!connected()) {
    throw Error("Veza sa bazom nije otvorena.", statements.empty() ? "" : statements.front());
  }
  impl_->closeQueries();
  const Client& client = *impl_->client;
  isc_tr_handle transaction = 0;
  for (const std::string& sql : statements) {
    std::string text = statementText(sql);
    if (isCommit(text)) continue;
    if (stopRequested()) {
      // None of the statements counts, and the attachment can be released.
      impl_->rollback(transaction);
      throw Interrupted();
    }
    if (transaction == 0) impl_->startTransaction(transaction, sql);
    ISC_STATUS_ARRAY status{};
    ++stats().statements;
    if (stats().recorder != nullptr) stats().recorder(text, false);
    client.executeImmediate(status, &impl_->database, &transaction, 0, text.c_str(), kDialect,
                            nullptr);
    if (client.failed(status)) {
      std::string message = client.message(status);
      std::vector<long> codes = errorCodes(status);
      impl_->rollback(transaction);
      throw Error(message, sql, std::move(codes));
    }
  }
  if (transaction != 0) {
    std::string all;
    for (const std::string& sql : statements) all += (all.empty() ? "" : "\n") + sql;
    impl_->commit(transaction, all);
  }
}

// ---------------------------------------------------------------------------------------------

Connection::Impl& Query::Impl::connectionImpl() { return *connection->impl(); }

isc_db_handle* Query::Impl::database() { return &connectionImpl().database; }

void Query::Impl::fail(const ISC_STATUS* status) {
  std::string message = client->message(status);
  std::vector<long> codes = errorCodes(status);
  release();
  throw Error(message, original, std::move(codes));
}

void Query::Impl::begin(const std::string& sql, const std::string& text) {
  throwIfStopRequested();
  Connection::Impl& owner = connectionImpl();
  client = owner.client;
  original = text;
  owner.startTransaction(transaction, original);
  ISC_STATUS_ARRAY status{};
  if (client->allocateStatement(status, database(), &statement) != 0) fail(status);
  sqlda = newXsqlda(16);
  ++stats().statements;
  if (stats().recorder != nullptr) stats().recorder(sql, true);
  if (client->prepare(status, &transaction, &statement, 0, sql.c_str(), kDialect, sqlda.get()) !=
      0) {
    fail(status);
  }
  if (sqlda->sqld > sqlda->sqln) {
    sqlda = newXsqlda(sqlda->sqld);
    if (client->describe(status, &statement, SQLDA_VERSION1, sqlda.get()) != 0) fail(status);
  }
}

int Query::Impl::statementType() {
  ISC_STATUS_ARRAY status{};
  const char item = isc_info_sql_stmt_type;
  char answer[16] = {};
  if (client->sqlInfo(status, &statement, 1, &item, sizeof answer, answer) != 0) fail(status);
  if (answer[0] != isc_info_sql_stmt_type) return 0;
  int length = littleEndian(answer + 1, 2);
  return littleEndian(answer + 3, std::min(length, 4));
}

void Query::Impl::bind() {
  int count = sqlda->sqld;
  buffers.assign(static_cast<std::size_t>(count), {});
  indicators.assign(static_cast<std::size_t>(count), 0);
  columns.clear();
  for (int i = 0; i < count; ++i) {
    XSQLVAR& var = sqlda->sqlvar[i];
    Column column;
    column.name.assign(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
    column.type = var.sqltype & ~1;
    column.scale = var.sqlscale;
    column.subtype = var.sqlsubtype;
    column.length = var.sqllen;
    columns.push_back(column);
    std::size_t size = static_cast<std::size_t>(var.sqllen) + (column.type == SQL_VARYING ? 2 : 0);
    buffers[i].resize(std::max<std::size_t>(size, 8));
    var.sqldata = buffers[i].data();
    var.sqlind = &indicators[i];
  }
}

void Query::Impl::release() noexcept {
  ISC_STATUS_ARRAY status{};
  if (statement != 0) client->freeStatement(status, &statement, DSQL_drop);
  statement = 0;
  if (transaction != 0) connectionImpl().rollback(transaction);
  // A failed query is closed: rows read before the failure must not pass for the result.
  active = false;
  rows.clear();
  columns.clear();
  position = 0;
}

void Query::Impl::finish() {
  ISC_STATUS_ARRAY status{};
  if (statement != 0) client->freeStatement(status, &statement, DSQL_drop);
  statement = 0;
  if (transaction != 0) connectionImpl().commit(transaction, original);
}

std::string Query::Impl::readBlob(const ISC_QUAD& id) {
  ISC_STATUS_ARRAY status{};
  isc_blob_handle blob = 0;
  ISC_QUAD blobId = id;
  if (client->openBlob(status, database(), &transaction, &blob, &blobId, 0, nullptr) != 0) {
    fail(status);
  }
  std::string content;
  char segment[32768];
  for (;;) {
    unsigned short got = 0;
    ISC_STATUS result = client->getSegment(status, &blob, &got, sizeof segment, segment);
    if (result == 0 || result == isc_segment) {
      content.append(segment, got);
    } else if (result == isc_segstr_eof) {
      break;
    } else {
      std::string message = client->message(status);
      ISC_STATUS_ARRAY ignored{};
      client->closeBlob(ignored, &blob);
      release();
      throw Error(message, original);
    }
  }
  client->closeBlob(status, &blob);
  return content;
}

bool Query::Impl::fetchRow() {
  if (statement == 0) return false;
  ISC_STATUS_ARRAY status{};
  ISC_STATUS result = client->fetch(status, &statement, SQLDA_VERSION1, sqlda.get());
  if (result == 100) {
    // Every row is in memory: end the statement's transaction now.
    finish();
    return false;
  }
  if (result != 0) fail(status);
  std::vector<Value> row(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const XSQLVAR& var = sqlda->sqlvar[i];
    if ((var.sqltype & 1) != 0 && indicators[i] < 0) continue;
    Value& value = row[i];
    value.null = false;
    const char* data = buffers[i].data();
    if (columns[i].type == SQL_VARYING) {
      unsigned short length = 0;
      std::memcpy(&length, data, sizeof length);
      value.data.assign(data + 2, length);
    } else if (columns[i].type == SQL_BLOB) {
      ISC_QUAD id;
      std::memcpy(&id, data, sizeof id);
      value.data = readBlob(id);
    } else {
      value.data.assign(data, static_cast<std::size_t>(var.sqllen));
    }
  }
  rows.push_back(std::move(row));
  return true;
}

void Query::Impl::fetchAll() {
  while (fetchRow()) {
  }
}

void Query::Impl::close() {
  if (!active) return;
  active = false;
  rows.clear();
  columns.clear();
  position = 0;
  finish();
}

// ---------------------------------------------------------------------------------------------

Query::Query(Connection* connection) : impl_(std::make_unique<Impl>()) {
  setConnection(connection);
}

Query::~Query() {
  try {
    close();
  } catch (...) {
  }
  setConnection(nullptr);
}

void Query::setConnection(Connection* connection) {
  if (connection != impl_->connection) {
    close();
    if (impl_->connection != nullptr) {
      auto& queries = impl_->connection->impl()->queries;
      std::erase(queries, impl_.get());
    }
    impl_->connection = connection;
    if (connection != nullptr) connection->impl()->queries.push_back(impl_.get());
  }
  connection_ = connection;
}

void Query::clearSql() {
  close();
  lines_.clear();
}

void Query::addSql(const std::string& line) {
  close();
  lines_.push_back(line);
}

void Query::setSql(const std::vector<std::string>& lines) {
  close();
  lines_ = lines;
}

std::string Query::text() const {
  std::string joined;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) joined += "\r\n";
    joined += lines_[i];
  }
  return joined;
}

namespace {

Connection::Impl& openConnection(Connection* connection, const std::string& statement) {
  if (connection == nullptr) throw Error("Upit nije vezan ni za jednu vezu sa bazom.", statement);
  if (!connection->connected()) throw Error("Veza sa bazom nije otvorena.", statement);
  return *connection->impl();
}

}  // namespace

void Query::open() {
  std::string original = text();
  Connection::Impl& owner = openConnection(impl_->connection, original);
  owner.closeQueries();
  impl_->begin(statementText(original), original);
  int type = impl_->statementType();
  if (type != isc_info_sql_stmt_select && type != isc_info_sql_stmt_select_for_upd) {
    impl_->release();
    throw Error("Naredba ne vraća redove.", original);
  }
  impl_->bind();
  ISC_STATUS_ARRAY status{};
  if (impl_->client->execute(status, &impl_->transaction, &impl_->statement, SQLDA_VERSION1,
                             nullptr) != 0) {
    impl_->fail(status);
  }
  impl_->active = true;
  impl_->position = 0;
  impl_->fetchRow();
}

void Query::close() {
  if (impl_->connection == nullptr) return;
  impl_->close();
}

void Query::execute() {
  std::string original = text();
  Connection::Impl& owner = openConnection(impl_->connection, original);
  owner.closeQueries();
  std::string sql = statementText(original);
  if (isCommit(sql)) return;
  impl_->begin(sql, original);
  int type = impl_->statementType();
  ISC_STATUS_ARRAY status{};
  if (impl_->client->execute(status, &impl_->transaction, &impl_->statement, SQLDA_VERSION1,
                             nullptr) != 0) {
    impl_->fail(status);
  }
  if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
    impl_->client->freeStatement(status, &impl_->statement, DSQL_close);
  }
  impl_->finish();
}

bool Query::active() const { return impl_->active; }

int Query::rowCount() {
  if (!impl_->active) return 0;
  impl_->fetchAll();
  return static_cast<int>(impl_->rows.size());
}

void Query::first() { impl_->position = 0; }

void Query::last() {
  if (!impl_->active) return;
  impl_->fetchAll();
  impl_->position = impl_->rows.empty() ? 0 : impl_->rows.size() - 1;
}

void Query::next() {
  if (eof()) return;
  ++impl_->position;
  if (impl_->position >= impl_->rows.size()) impl_->fetchRow();
}

bool Query::eof() const { return !impl_->active || impl_->position >= impl_->rows.size(); }

int Query::fieldCount() const { return static_cast<int>(impl_->columns.size()); }

namespace {

void checkIndex(int index, int count) {
  if (index < 0 || index >= count) {
    throw Error("Kolona broj " + std::to_string(index) + " ne postoji u rezultatu upita.");
  }
}

}  // namespace

std::string Query::fieldName(int index) const {
  checkIndex(index, fieldCount());
  return impl_->columns[static_cast<std::size_t>(index)].name;
}

bool Query::fieldIsNull(int index) const {
  checkIndex(index, fieldCount());
  return eof() || impl_->rows[impl_->position][static_cast<std::size_t>(index)].null;
}

std::string Query::fieldText(int index) const {
  if (fieldIsNull(index)) return {};
  const Impl::Column& column = impl_->columns[static_cast<std::size_t>(index)];
  const std::string& data = impl_->rows[impl_->position][static_cast<std::size_t>(index)].data;
  switch (column.type) {
    case SQL_TEXT:
      return declaredCharacters(data, column.subtype & 0xFF, column.length);
    case SQL_VARYING:
    case SQL_BLOB:
      return data;
    case SQL_SHORT:
      return internal::scaledText(read<ISC_SHORT>(data), column.scale);
    case SQL_LONG:
      return internal::scaledText(read<ISC_LONG>(data), column.scale);
    case SQL_INT64:
      return internal::scaledText(read<ISC_INT64>(data), column.scale);
    case SQL_FLOAT:
      return shortest(read<float>(data));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return shortest(read<double>(data));
    case SQL_TYPE_DATE:
      return dateText(read<ISC_DATE>(data));
    case SQL_TYPE_TIME:
      return timeText(read<ISC_TIME>(data));
    case SQL_TIMESTAMP: {
      auto stamp = read<ISC_TIMESTAMP>(data);
      return dateText(stamp.timestamp_date) + " " + timeText(stamp.timestamp_time);
    }
    case SQL_BOOLEAN:
      return data.empty() || data[0] == 0 ? "False" : "True";
    default:
      return {};
  }
}

std::optional<int> Query::fieldIndex(const std::string& name) const {
  std::string wanted = upperAscii(name);
  for (std::size_t i = 0; i < impl_->columns.size(); ++i) {
    if (upperAscii(impl_->columns[i].name) == wanted) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<std::string> Query::fieldByName(const std::string& name) const {
  std::optional<int> index = fieldIndex(name);
  if (!index) return std::nullopt;
  return fieldText(*index);
}

// ---------------------------------------------------------------------------------------------

bool reachedThroughServer(const std::string& database) { return !inProcessPath(database); }

bool noDatabaseAt(const Error& error, const std::string& database) {
  // The client library reads a path only up to a NUL: no file has such a name.
  if (database.empty() || database.find('\0') != std::string::npos) return true;
  if (inProcessPath(database)) {
    struct stat file {};
    if (::stat(database.c_str(), &file) == 0) return S_ISDIR(file.st_mode);
    return errno == ENOENT || errno == ENOTDIR;
  }
  // The host cannot be reached, or its server has no such file.
  if (error.hasCode(isc_network_error)) return true;
  return error.hasCode(isc_io_error) && error.hasCode(isc_io_open_err) &&
         (error.systemError() == ENOENT || error.systemError() == ENOTDIR);
}

Stats& stats() {
  static Stats counters;
  return counters;
}

namespace {

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

void createDatabase(const std::string& path, const std::string& libraryLocation,
                    const std::string& user, const std::string& password) {
  const Client& client = internal::loadClient(libraryLocation);
  std::string head = "CREATE DATABASE " + quoted(path) + " USER " + quoted(user) + " PASSWORD ";
  std::string tail = " PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8";
  std::string sql = head + quoted(password) + tail;
  ISC_STATUS_ARRAY status{};
  isc_db_handle database = 0;
  isc_tr_handle transaction = 0;
  ++stats().statements;
  client.executeImmediate(status, &database, &transaction, 0, sql.c_str(), kDialect, nullptr);
  if (client.failed(status)) {
    // The password stays out of the report.
    throw Error(client.message(status), head + "'***'" + tail);
  }
  ++stats().attachments;
  client.detachDatabase(status, &database);
  if (client.failed(status)) throw Error(client.message(status));
}

}  // namespace velmor::db
