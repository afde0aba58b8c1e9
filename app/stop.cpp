#include "app/stop.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include "db/fb.h"
#include "env/signals.h"

namespace velmor::stop {

namespace {

// Read by the signal thread, which may run while the program's statics are destroyed at exit:
// made once and never destroyed.
std::mutex& leftMutex = *new std::mutex;
std::string& left = *new std::string;

const std::string& kAtOnce =
    *new std::string("Velmor je odmah završen na drugi zahtev za zaustavljanje");

void writeAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string leftIfEndedNow() {
  std::lock_guard<std::mutex> lock(leftMutex);
  return left.empty() ? leftByNothing() : left;
}

}  // namespace

bool takeSignals(std::function<void(int)> onFirst) {
  if (signals::takeOver() != 0) return false;
  // Those ignored at start stay blocked and are never waited for: they stay ignored.
  const sigset_t signals = signals::heard();
  try {
    std::thread([signals, onFirst = std::move(onFirst)] {
      bool stopping = false;
      for (;;) {
        int number = 0;
        if (::sigwait(&signals, &number) != 0) continue;
        if (!stopping) {
          stopping = true;
          db::requestStop();
          if (onFirst) onFirst(number);
          continue;
        }
        // A hang-up after a stop is the terminal going away, often twice (the shell passes
        // its own on): the stop's clean-up goes on. Only a second request ends it.
        if (number == SIGHUP) continue;
        writeAll(STDERR_FILENO, leftIfEndedNow() + "\n");
        ::_exit(128 + number);
      }
    }).detach();
  } catch (...) {
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    return false;
  }
  return true;
}

void setLeftIfEndedNow(std::string line) {
  std::lock_guard<std::mutex> lock(leftMutex);
  left = std::move(line);
}

std::string leftByNothing() { return kAtOnce + "; ništa nije ostalo nedovršeno."; }

std::string leftByRun() {
  return kAtOnce +
         " usred nadgradnje; svaka završena naredba je sačuvana, a naredba koja je bila u toku "
         "nije. Ponovno pokretanje Velmora završava nadgradnju.";
}

std::string leftByRebuildBeforeChange() {
  return kAtOnce +
         " usred rekonstrukcije, pre nego što je baza menjana; baza je ostavljena "
         "kakva je bila.";
}

std::string leftByRebuild(const std::string& database, const std::string& record) {
  return kAtOnce + " usred rekonstrukcije; baza " + db::escapeControlCharacters(database) +
         " nije zamenjena, ali je možda u režimu gašenja, a pomoćni fajlovi rekonstrukcije su "
         "ostali. Zapis " +
         db::escapeControlCharacters(record) +
         " kaže šta je napravljeno: sledeće pokretanje Velmora (nadgradnja ili rekonstrukcija) "
         "to raščišćava i vraća bazu u rad.";
}

std::string leftByRebuildAfterSwap(const std::string& database, const std::string& second) {
  return kAtOnce + " na kraju rekonstrukcije; povraćena baza je već na mestu " +
         db::escapeControlCharacters(database) + ", a drugo ime originalne baze " +
         db::escapeControlCharacters(second) + " briše sledeće pokretanje Velmora.";
}

}  // namespace velmor::stop
