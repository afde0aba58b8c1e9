// The support unit: settings file and paths, the connection recipe, the one-statement
// services, the log file and the batch runner. Everything works in the process's current
// folder (the working folder), which the program never changes.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "db/fb.h"

namespace velmor::env {

// Failed file operation (the run time's input/output error).
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The working folder, without a trailing separator (except at the root).
std::string workingFolder();
// W + separator + name.
std::string inWorkingFolder(const std::string& name);
bool fileExists(const std::string& path);

// Settings instead of built-in secrets.
std::string adminPassword();   // ISC_PASSWORD, default "lodgepine"
std::string accessCode();      // VELMOR_ACCESS_CODE, default "418"
std::string masterPassword();  // VELMOR_MASTERPWD, default "90586"

// The settings file and paths.
std::string con_database();
std::string con_lib();
// What con_database returns, read without a log line while the settings file exists.
std::string settingsDatabase();
// The cache of con_lib: empty at start, never cleared by the program.
extern std::string libpath;
extern std::string libstate;
void resetLibCacheForTests();

// The connection recipe: codepage=UTF8, the database, con_lib, the admin password, SYSDBA,
// protocol "firebird-2.5". The caller connects.
void connectionSetup(db::Connection& connection, const std::string& database);
// Sets the connection up for the settings file's database (con_database) and connects. That
// database may not be the one the run was started on: a failure says where its path came from.
void connectSettingsDatabase(db::Connection& connection);

// One-statement services on the settings file's database.
void runsql(const std::string& statement);
// The statements as runsql sends them, on one connection in one transaction: all of them take
// effect, or none does.
void runsqlTogether(const std::vector<std::string>& statements);
std::string getvalue(const std::string& table, const std::string& field,
                     const std::string& condition);
bool fieldexists(const std::string& table, const std::string& field);

// The log file "log.txt": one time-stamped entry a call, its message written as it is given (a
// statement's line break stays one, as in the log list). A caller that puts text from outside
// the program into a message (a path, an engine's or a tool's line) escapes that text
// (db::escapeControlCharacters).
void writelog(const std::string& message);

// The command interpreter itself ended by a signal (killed, or crashed) before its command had
// ended. What it had started was asked to end, and killed past the grace, before this is raised.
class InterpreterKilled : public std::runtime_error {
 public:
  InterpreterKilled(int signal, std::string errors);
  int signal() const { return signal_; }
  // What the command wrote to its standard error until then.
  const std::string& errors() const { return errors_; }

 private:
  int signal_;
  std::string errors_;
};

// The batch file of the batch runner, in the working folder.
inline constexpr const char* kBatchFile = "a.bat";

// Writes "a.bat", pauses 200 ms, runs it through the command interpreter, polls every 1 ms
// until it ends, deletes "a.bat" and returns the interpreter's exit status. extraEnvironment
// is added to the child's environment (how a password reaches gbak without a command line).
// whileWaiting, when given, runs about every 10 ms of the pause and the wait (the window
// paints and answers meanwhile). Once a stop is requested no command starts, and a running
// one ends with everything it started (asked first, killed past a grace): db::Interrupted is
// raised. An interpreter killed before its command ended raises InterpreterKilled. What the command
// wrote to its standard error (the interpreter's and gbak's error lines) goes to errors when
// given. The interpreter and what it runs never outlive this process. The interpreter reads
// the very file this call wrote, whatever another program does to the name meanwhile.
using Environment = std::vector<std::pair<std::string, std::string>>;
struct BatchFiles {
  // Given to the command as its standard input (gbak reads a backup named "stdin" from it).
  int standardInput = -1;
};
int runbatch(const std::string& command, const Environment& extraEnvironment = {},
             const std::function<void()>& whileWaiting = {}, std::string* errors = nullptr,
             const BatchFiles& files = {});
// A pause of the batch runner's kind: whileWaiting runs about every 10 ms, and a stop ends it
// with db::Interrupted.
void waitWhileAnswering(int milliseconds, const std::function<void()>& whileWaiting);

}  // namespace velmor::env
