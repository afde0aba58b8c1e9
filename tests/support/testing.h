// Test helpers: temporary working folders, real databases through the embedded engine, the
// recording window.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/fb.h"
#include "schema/window.h"

namespace velmor::testing {

// A folder /tmp/velmor-<kind>-<process id>-XXXXXX of this process, which holds a lock on its own
// owner file /tmp/velmor-owner-<process id>-XXXXXX while it lives; removeOwnedFolder removes it.
// A process that ends without removing its own (the child of a death test, a test killed at its
// time limit, a crash) leaves them for removeLeftFolders: every test process calls it at its
// start and end and after each temporary folder, and it removes the folders of processes that
// are gone.
std::string makeOwnedFolder(const std::string& kind);
void removeOwnedFolder(const std::string& path);
void removeLeftFolders();

// A fresh temporary folder that is the working folder while the object lives; removed after.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};

// An empty database (embedded engine, SYSDBA).
void createEmptyDatabase(const std::string& path);
// The application's existing schema with a few rows (tests/fixtures/base.sql).
void createFixtureDatabase(const std::string& path);
// Runs a script of statements, each ended by ";" at the end of a line ("SET TERM" free).
void runScript(const std::string& path, const std::string& script);

// A connection to the database, made (embedded engine, SYSDBA).
std::unique_ptr<db::Connection> connect(const std::string& path);
// One statement on its own connection.
void exec(const std::string& path, const std::string& sql);
// All rows of a select, values as text (NULL as empty text).
std::vector<std::vector<std::string>> rows(const std::string& path, const std::string& select);
// First column of the first row; "<no row>" when there is none.
std::string value(const std::string& path, const std::string& select);

// Catalogue helpers (names in upper case as stored).
bool relationExists(const std::string& path, const std::string& name);
bool generatorExists(const std::string& path, const std::string& name);
bool triggerExists(const std::string& path, const std::string& name);
bool indexExists(const std::string& path, const std::string& name);
bool columnExists(const std::string& path, const std::string& table, const std::string& column);
// Generator's current value.
long long generatorValue(const std::string& path, const std::string& name);

struct ColumnInfo {
  std::string name;
  std::string type;           // e.g. "INTEGER", "VARCHAR(10)", "NUMERIC(18,3)", "CHAR(1)", "DATE"
  std::string defaultSource;  // as stored, e.g. "DEFAULT 0"; empty when none
  bool notNull = false;
  std::string collation;       // e.g. "UTF8"; empty when none set on the column
  std::string computedSource;  // empty for a stored column
};
// The table's columns in position order.
std::vector<ColumnInfo> columns(const std::string& path, const std::string& table);

// Writes "connection.ini" in the working folder: client library line, database, database.
void writeSettings(const std::string& database, const std::string& library = "");

std::string readFile(const std::string& path);
// A file of /proc as it reads now; empty when its process is gone (even mid-read).
std::string readProcFile(const std::string& path);
// The process runs: it exists and has not ended (one that ended unreaped has).
bool processRuns(pid_t pid);
// How often piece occurs in text, overlapping occurrences included.
std::size_t occurrences(const std::string& text, const std::string& piece);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);
// Lines of a text file split at CR LF (the last, empty piece dropped).
std::vector<std::string> crlfLines(const std::string& path);

// The system's gbak and client library, and links to them in the working folder under the
// names the rebuild looks for there.
inline constexpr const char* kSystemGbak = "/usr/bin/gbak";
inline constexpr const char* kSystemClientLibrary = "/usr/lib/x86_64-linux-gnu/libfbclient.so.2";
void installRebuildTools();
// The file's identity (inode number); 0 when there is no file.
ino_t fileInode(const std::string& path);

// The build's executables.
std::string velmorExecutable();
std::string commandInterpreterExecutable();
// The window's rebuild in a process of its own (tests/fixtures/rebuild_driver.cpp).
std::string rebuildDriverExecutable();

// Starts a program (looked up on PATH) with this process's environment plus the NAME=value
// entries, replacing any of that name; raises when it cannot be started.
pid_t spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& extraEnvironment,
                   const posix_spawn_file_actions_t* actions,
                   const posix_spawnattr_t* attributes = nullptr);

// Runs a program to its end with the given arguments in the current folder; returns its exit
// status, standard output and standard error.
struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& extraEnvironment = {});

// A program with its arguments and NAME=value entries added to its environment.
struct Command {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
};
ProcessResult runCommand(const Command& command);

// What makes a file or folder refuse even root, where this machine allows it; each is undone
// when its object goes. A machine may refuse to make them (a container without the privilege, a
// chroot whose root is no mount point, a file system without the attribute): a case that needs
// one is then skipped with the reason, never run without it.
//
// A file or folder that nobody may change (chattr +i): no write to the file, no file created in
// or deleted from the folder.
class Immutable {
 public:
  explicit Immutable(std::string path);
  ~Immutable();
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool made() const { return refusal_.empty(); }
  // Why this machine would not make it (chattr's own words); empty when made.
  const std::string& refusal() const { return refusal_; }

 private:
  std::string path_;
  std::string refusal_;
};

// A program's run under what a case needs, or why this machine cannot make that. Each wrapper is
// tried on a program that does nothing first, so that its own refusal is never taken for a
// failure of the program it runs.
class Obstacle {
 public:
  explicit Obstacle(Command run, std::unique_ptr<Immutable> held = nullptr);
  static Obstacle refused(std::string why);
  bool made() const { return run_.has_value(); }
  const Command& run() const { return *run_; }
  const std::string& refusal() const { return refusal_; }

 private:
  Obstacle() = default;
  std::optional<Command> run_;
  std::string refusal_;
  std::unique_ptr<Immutable> held_;
};

// The command with file made immutable while the run lasts.
Obstacle onImmutable(const std::string& file, const Command& command);
// The command run, from the current folder, where folder is mounted read-only over itself: in a
// mount namespace of its own, so that nothing outside the run sees the mount.
Obstacle onReadOnlyFolder(const std::string& folder, const Command& command);
// The command run as the user nobody, with an engine lock folder (the default one belongs to
// whoever used it first) and a runtime folder of its own, both made in scratch (removed with
// it).
Obstacle asNobody(const Command& command, const std::string& scratch);
// Hands the file to the user nobody; why not, empty when done.
std::string giveToNobody(const std::string& path);

// Records everything the upgrade shows; answers questions from a script (None when empty).
class RecordingWindow : public Window {
 public:
  struct Color {
    int red, green, blue;
    bool operator==(const Color&) const = default;
  };
  std::vector<std::string> lines;  // the log list
  std::vector<Color> colors;       // every colour set, in order
  std::vector<std::string> boxes;  // message boxes, in order
  std::vector<std::string> questions;
  std::deque<Answer> answers;
  int repaints = 0;
  int terminations = 0;
  int waits = 0;  // calls of keepAnswering
  bool closeButtonEnabled = false;
  // Everything in order, one entry per event: "line:...", "color:r,g,b", "box:...",
  // "question:...", "terminate".
  std::vector<std::string> events;

  void logLine(const std::string& text) override;
  void clearLog() override;  // empties lines; event "clear"
  void logColor(int red, int green, int blue) override;
  void repaintWindow() override;
  void enableCloseButton() override;
  void messageBox(const std::string& text) override;
  Answer question(const std::string& caption, const std::string& text,
                  const std::string& firstButton, const std::string& secondButton,
                  int defaultButton) override;
  void terminate() override;
  void keepAnswering() override { ++waits; }
};

}  // namespace velmor::testing
