// The connection and query layer over the Firebird client library.
//
// The client library is loaded at run time (dlopen) from the location a connection is given;
// when no file exists there, the system's client library is loaded by name. The project never
// links libfbclient at build time: ibase.h is used for types and constants only.
//
// Automatic commit: every statement runs in a transaction of its own that is committed when
// the statement completes (a select when its query is closed). Before a connection runs a
// statement, any query still open on it is closed, so no cursor or transaction is left open
// when the next statement runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmor::db {

// Every failure of this layer: the server's full message and the statement that failed
// (empty when the failure was not a statement's, e.g. a connect or a library load).
class Error : public std::runtime_error {
 public:
  Error(const std::string& message, std::string statement = {}, std::vector<long> codes = {},
        int systemError = 0, std::string namedFile = {});
  // The same failure told by another text.
  Error(const std::string& message, const Error& cause);
  const std::string& statement() const { return statement_; }
  // The engine's error codes (isc_...) of the failure, outermost first; empty when the
  // failure did not come from the engine.
  const std::vector<long>& codes() const { return codes_; }
  // The operating system's error number (errno) that the engine reported with the failure,
  // such as why it could not open a file; 0 when none.
  int systemError() const { return systemError_; }
  // The file or folder that the engine named in the failure, as it gave it: the file of an I/O
  // error, the lock folder it could not use. Empty when none.
  const std::string& namedFile() const { return namedFile_; }
  bool hasCode(long code) const;
  // The engine reported that another process holds the database (a lock conflict), not that
  // the database or the server is missing or the login is wrong.
  bool databaseInUse() const;
  // The database is shut down (a restore that did not finish leaves it so).
  bool databaseShutDown() const;
  // Asked to bring a database online that is online already.
  bool alreadyOnline() const;
  // The engine refused to create an index as part of a change of the metadata (such as a new
  // table's primary key).
  bool indexCreationRefused() const;

 private:
  std::string statement_;
  std::vector<long> codes_;
  int systemError_ = 0;
  std::string namedFile_;
};

// The failed attach says that no database is at the path, so whatever named it is wrong: no path
// was given, no file is there (nor a folder on its way), the path names a folder, or its host
// cannot be reached or has no such file. Decided from facts: a path the in-process engine opens
// is looked at on the disk; a server's path by the codes of the failure. A fault of this machine
// (the engine's lock folder or files, the rights on the database's file), a busy database or a
// file that does not open as it stands is no such sign.
bool noDatabaseAt(const Error& error, const std::string& database);

// Raised instead of starting an attachment, a statement or a command once a stop was requested
// (the program was asked to end): what already ran stays committed, nothing more is begun. It is
// no failure of anything, so it is no Error, nor any std::exception: no handler of failures can
// take it for one. Only the places that end a run on a stop catch it.
class Interrupted {
 public:
  const char* what() const noexcept;
};
// Safe to call from any thread, or from a signal handler.
void requestStop() noexcept;
bool stopRequested() noexcept;
// Raises Interrupted once a stop was requested.
void throwIfStopRequested();
// While one lives, its thread takes no stop: a group of statements that a later run would not
// complete once it had begun (a table whose generator and trigger only its creating call makes)
// runs whole, and the stop takes effect at the next check after it. A second stop still ends
// the program at once.
class StopDeferred {
 public:
  StopDeferred() noexcept;
  ~StopDeferred();
  StopDeferred(const StopDeferred&) = delete;
  StopDeferred& operator=(const StopDeferred&) = delete;
};

// A call into the client library blocks its thread until the engine has done its work: seconds
// for an index on a big table. While a WhileWaiting lives, the calls made on its thread run on a
// thread of its own instead, one at a time and in the order made, and the calling thread runs
// the hook whenever a frame's time (16 ms) has passed since it last ran, until the call returns:
// the window paints and answers meanwhile. Every call runs to its end before its caller goes on;
// nothing is cancelled. Without one, and for a call made from inside the hook, calls run on the
// calling thread. The hook must not throw: that ends the program (std::terminate).
class WhileWaiting {
 public:
  explicit WhileWaiting(std::function<void()> hook);
  ~WhileWaiting();
  WhileWaiting(const WhileWaiting&) = delete;
  WhileWaiting& operator=(const WhileWaiting&) = delete;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The process-wide settings that govern numbers and dates rendered as text.
struct FormatSettings {
  char decimalSeparator = '.';
  char thousandSeparator = ',';
  char dateSeparator = '-';
  // Letters: d/dd day, m/mm month, yy/yyyy year; any other character is copied, and '/'
  // stands for dateSeparator.
  std::string shortDateFormat = "yyyy/mm/dd";
  // Letters: h/hh hour, n/nn minute, s/ss second; ':' is copied.
  std::string longTimeFormat = "hh:nn:ss";
};
FormatSettings& formatSettings();
std::string formatDate(int year, int month, int day);
std::string formatTime(int hour, int minute, int second);

// Counters for the benchmark: attachments made and statements sent, since start. When
// recorder is set, it also receives every statement as sent (prepared: through a query).
struct Stats {
  std::uint64_t attachments = 0;
  // Of those, the ones made through the in-process engine alone, without the provider chain.
  std::uint64_t inProcessAttachments = 0;
  std::uint64_t statements = 0;
  void (*recorder)(const std::string& statement, bool prepared) = nullptr;
};
Stats& stats();

class Query;

class Connection {
 public:
  Connection();
  ~Connection();  // disconnects
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // name=value lines; "codepage=UTF8" sets the connection character set.
  std::vector<std::string> properties;
  std::string database;
  std::string libraryLocation;
  std::string user;
  std::string password;
  std::string protocol;  // "firebird-2.5" (and other firebird protocols) accepted
  // What the attach asks of the engine besides the attachment. ShutDownSingle takes the
  // database into single-user shutdown, in which only one attachment of SYSDBA or the owner is
  // let in; it is refused while any other attachment exists (none is forced off). BringOnline
  // ends a shutdown.
  enum class Maintenance { None, ShutDownSingle, BringOnline };
  Maintenance maintenance = Maintenance::None;
  // Only the engine in this process may open the database. Otherwise a file it refuses (held
  // by a server on this machine) is handed on to that server by the client library's default
  // chain, which opens the same file as a client of the server.
  bool inProcessOnly = false;

  void connect();
  void disconnect();
  bool connected() const;

  // Runs one statement text without preparation and without a result, in a transaction of
  // its own, committed when it completes. A text ending in a doubled terminator ("X ; ;")
  // runs as the one statement X. "COMMIT;" is accepted as an ordinary statement.
  void executeDirect(const std::string& sql);
  // Runs the statements (each as executeDirect takes it) in one transaction: all of them are
  // committed together, or, when any fails, none is.
  void executeTogether(const std::vector<std::string>& statements);

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
  friend class Query;
};

class Query {
 public:
  explicit Query(Connection* connection = nullptr);
  ~Query();  // closes
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  void setConnection(Connection* connection);
  Connection* connection() const { return connection_; }

  // Statement lines, joined by CR LF into one statement. Changing them closes an open query.
  void clearSql();
  void addSql(const std::string& line);
  void setSql(const std::vector<std::string>& lines);
  const std::vector<std::string>& sql() const { return lines_; }
  std::string text() const;

  void open();     // runs a select; its rows become readable
  void close();    // ends the select's transaction (committed)
  void execute();  // runs the statement without rows, committed when it completes
  bool active() const;

  // 0 exactly when the open select returned no row.
  int rowCount();
  void first();
  void last();
  void next();  // the following row; eof() after the last
  bool eof() const;

  int fieldCount() const;
  std::string fieldName(int index) const;
  // The current row's value as text: exact decimals, dates and times in the process's
  // formats, CHAR as stored, NULL as empty text.
  std::string fieldText(int index) const;
  bool fieldIsNull(int index) const;
  // Letters a to z compared without case; nothing when absent.
  std::optional<int> fieldIndex(const std::string& name) const;
  std::optional<std::string> fieldByName(const std::string& name) const;

  struct Impl;

 private:
  Connection* connection_ = nullptr;
  std::vector<std::string> lines_;
  std::unique_ptr<Impl> impl_;
};

// Creates an empty database file (page size 8192, UTF8 default character set) through the
// client library at libraryLocation; used by tests and the demo.
void createDatabase(const std::string& path, const std::string& libraryLocation,
                    const std::string& user, const std::string& password);

// The path names a database on a server ("host:path", or a file that the client library hands
// to the server on its host): this process can neither see nor move that file.
bool reachedThroughServer(const std::string& database);

// Upper-cases the letters a to z only.
std::string upperAscii(std::string text);

// A text from outside the program as it can be shown: every control character (C0, DEL, and the
// C1 controls U+0080 to U+009F) written as \xHH of each of its UTF-8 bytes, and so is every byte
// that is no part of a well-formed UTF-8 character, so that nothing is hidden, a NUL cuts
// nothing short and the real bytes of a name can be read. So are the characters that reorder
// or break a line: the bidirectional marks (U+061C, U+200E, U+200F), embeddings and overrides
// (U+202A to U+202E) and isolates (U+2066 to U+2069), and the line and paragraph separators
// (U+2028, U+2029); U+202E is shown as \xe2\x80\xae. Every other character (letters of every
// script: Serbian, Cyrillic, Arabic, Hebrew) stays as it is.
std::string escapeControlCharacters(const std::string& text);
// A C0 control character or DEL: what a path may not hold to be one word of a batch line.
bool hasControlCharacter(const std::string& text);

}  // namespace velmor::db
