/*
 * Ends the program in two stages. takeSignals starts a detached thread that waits on the signal
 * set. The first signal, or an earlier requestWithoutSignal, sets the shared `stopping` flag and
 * asks the database layer to stop. A later signal writes the stored line to standard error and
 * exits at once. The work in progress keeps that line current through setLeftIfEndedNow, under a
 * mutex the signal thread also takes. The leftBy functions build the candidate lines, each opening
 * with kAtOnce and escaping every path it shows.
 */
#include "app/stop.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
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
// Empty until the work in progress sets a line; an empty value is read as leftByNothing's line.
std::string& left = *new std::string;
// A first stop was taken, by a signal or otherwise.
std::atomic<bool> stopping = false;

// The shared opening of every line; it is never destroyed, like the two above, because the signal
// thread may read it during exit.
const std::string& kAtOnce =
    *new std::string("Velmor je odmah završen na drugi zahtev za zaustavljanje");

// Loops because write may take only part of the text, and retries when a signal interrupts it; any
// other error or a zero-byte write ends the attempt.
void writeAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Copies the line under the lock, so the signal thread never reads it while setLeftIfEndedNow
// moves a new one in.
std::string leftIfEndedNow() {
  std::lock_guard<std::mutex> lock(leftMutex);
  return left.empty() ? leftByNothing() : left;
}

}  // namespace

bool takeSignals(std::function<void(int)> onFirst) {
  // A nonzero result from signals::takeOver means the signals were not taken, so no thread is
  // started.
  if (signals::takeOver() != 0) return false;
  // Those ignored at start stay blocked and are never waited for: they stay ignored.
  const sigset_t signals = signals::heard();
  try {
    std::thread([signals, onFirst = std::move(onFirst)] {
      for (;;) {
        int number = 0;
        // sigwait reports failure by a nonzero return; the thread simply waits again.
        if (::sigwait(&signals, &number) != 0) continue;
        // exchange lets exactly one caller see false; if requestWithoutSignal ran first, even the
        // first signal reaches the end-at-once path below.
        if (!stopping.exchange(true)) {
          db::requestStop();
          if (onFirst) onFirst(number);
          continue;
        }
        // A hang-up after a stop is the terminal going away, often twice (the shell passes
        // its own on): the stop's clean-up goes on. Only a second request ends it.
        if (number == SIGHUP) continue;
        // The exit status follows the shell convention: SIGINT (2) gives 130 and SIGTERM (15)
        // gives 143.
        writeAll(STDERR_FILENO, leftIfEndedNow() + "\n");
        ::_exit(128 + number);
      }
    }).detach();
  } catch (...) {
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    // The thread could not be started; the unblock above restores default handling, so the signals
    // still end the program.
    return false;
  }
  return true;
}

void requestWithoutSignal() {
  // Set before requestStop, so any SIGINT or SIGTERM from here on is treated as the second.
  stopping = true;
  db::requestStop();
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

std::string leftByRebuild(const std::string& database, const std::string& record,
                          ShutDown shutDown) {
  // Only ShutDown::No omits the promise to return the database to use, at the sentence's end.
  const char* state = shutDown == ShutDown::Yes     ? ", ali je u režimu gašenja"
                      : shutDown == ShutDown::Maybe ? ", ali je možda u režimu gašenja"
                                                    : " i nije u režimu gašenja";
  return kAtOnce + " usred rekonstrukcije; baza " + db::escapeControlCharacters(database) +
         " nije zamenjena" + state + ". Zapis " + db::escapeControlCharacters(record) +
         " kaže šta je rekonstrukcija napravila: sledeće pokretanje Velmora (nadgradnja ili "
         "rekonstrukcija) to raščišćava" +
         (shutDown == ShutDown::No ? "." : " i vraća bazu u rad.");
}

std::string leftByRebuildSwapping(const std::string& database, const std::string& second,
                                  const std::string& record) {
  return kAtOnce + " usred zamene baze; na mestu " + db::escapeControlCharacters(database) +
         " je ili originalna ili povraćena baza, obe potpune, a originalna ima i drugo ime " +
         db::escapeControlCharacters(second) + ". Zapis " + db::escapeControlCharacters(record) +
         " kaže šta je rekonstrukcija napravila: sledeće pokretanje Velmora vidi koja je baza na "
         "mestu i završava zamenu ili vraća originalnu bazu u rad.";
}

std::string leftByRebuildAfterSwap(const std::string& database, const std::string& second) {
  return kAtOnce + " na kraju rekonstrukcije; povraćena baza je već na mestu " +
         db::escapeControlCharacters(database) + ", a originalnu bazu pod drugim imenom " +
         db::escapeControlCharacters(second) + ", ako je još tu, briše sledeće pokretanje Velmora.";
}

std::string leftBySettling(const std::string& database, const std::string& record,
                           bool mayBeShutDown) {
  return kAtOnce + " dok je raščišćavao ostatke ranije prekinute rekonstrukcije baze " +
         db::escapeControlCharacters(database) +
         (mayBeShutDown ? ", koja je možda još u režimu gašenja" : "") + "; " +
         (record.empty()
              ? ""
              : "zapis " + db::escapeControlCharacters(record) + " kaže šta je ostalo, a ") +
         "sledeće pokretanje Velmora završava raščišćavanje.";
}

std::string leftByUnfinishedUndo(const std::string& database, const std::string& record,
                                 bool leftShutDown, const std::vector<std::string>& problems,
                                 const std::vector<std::string>& left) {
  // Puts the separator before every item after the first: {"a","b"} with "; " gives "a; b", and an
  // empty vector gives "".
  const auto joined = [](const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
    return text;
  };
  std::string text = kAtOnce + "; ostaci rekonstrukcije baze " +
                     db::escapeControlCharacters(database) + " nisu raščišćeni";
  if (leftShutDown) text += ", a baza je ostala u režimu gašenja";
  // The parentheses and list are added only when there is something to list.
  if (!problems.empty()) text += " (" + joined(problems, "; ") + ")";
  if (!left.empty()) text += "; za pregled su ostali: " + joined(left, ", ");
  if (!record.empty()) {
    text += ". Zapis " + db::escapeControlCharacters(record) +
            " kaže šta je rekonstrukcija napravila: sledeće pokretanje Velmora pokušava ponovo da "
            "to raščisti";
  }
  // Closes the last clause, which is whichever of the optional parts was added last.
  return text + ".";
}

}  // namespace velmor::stop
