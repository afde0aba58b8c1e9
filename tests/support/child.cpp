/*
 * Starts and watches processes and an X screen for the tests. Child spawns a program with standard
 * input from /dev/null and its output truncated into two files, optionally leading its own process
 * group; it reaps the program without blocking and kills any program still running when the Child
 * goes. XServer starts Xvfb on a free display, learns the display number through a pipe, drives
 * windows with xdotool, reads pixels from the screen file Xvfb keeps, and sends close requests
 * through libxcb loaded at run time. The free functions wait for the program's log to settle,
 * click a rebuild into its window, and find processes by name and working folder in /proc.
 */
#include "tests/support/child.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "tests/support/testing.h"

namespace velmor::testing {

namespace {

// Folds a waitpid status into the shell's convention: a normal exit gives its code, a death by
// signal gives 128 plus the signal (SIGKILL, 9, gives 137), anything else -1.
int exitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// An unset PATH is read as empty, so nothing is found.
bool onPath(const std::string& name) {
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(path, folder, ':');) {
    if (::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A function of a library loaded at run time, by its declared type (only named, never linked).
template <typename Function>
Function symbol(void* library, const char* name) {
  // dlsym gives null for a name the library lacks, and so does the cast; requestClose checks every
  // one.
  return reinterpret_cast<Function>(::dlsym(library, name));
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& extraEnvironment, const std::string& outFile,
             const std::string& errFile, bool ownGroup) {
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) throw std::runtime_error("posix_spawnattr_init");
  // Group 0 makes the child's own pid its group id, which is what lets signalGroup reach it and
  // its children.
  if (ownGroup && (posix_spawnattr_setpgroup(&attributes, 0) != 0 ||
                   posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP) != 0)) {
    posix_spawnattr_destroy(&attributes);
    throw std::runtime_error("Cannot make " + program + " lead a process group of its own");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads end of file at once instead of waiting on the test's terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The attribute and action objects are destroyed on both paths, before the exception goes on.
  try {
    pid_ = spawnProcess(program, arguments, extraEnvironment, &actions, &attributes);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
}

Child::~Child() {
  // A child that already ended was reaped by running(); one still running is killed and reaped
  // here so that no zombie is left.
  if (running()) {
    ::kill(pid_, SIGKILL);
    waitFor(std::chrono::seconds(10));
  }
}

void Child::signal(int number) const { ::kill(pid_, number); }

// The negative pid names a process group, which matches this child only when it was spawned with
// ownGroup.
void Child::signalGroup(int number) const { ::kill(-pid_, number); }

// Gives nothing when the child still runs after the limit; otherwise the status that running()
// stored.
std::optional<int> Child::waitFor(std::chrono::milliseconds limit) {
  waitUntil([this] { return !running(); }, limit);
  return status_;
}

bool Child::running() {
  // The status is kept once reaped, because a later waitpid on a reaped pid no longer reports it.
  if (status_) return false;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) status_ = exitStatus(status);
  return !status_;
}

// Busy means some thread is running or in uninterruptible sleep (state R or D); a process whose
// /proc entry is gone counts as not working.
bool Child::working() const {
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  DIR* folder = ::opendir(tasks.c_str());
  if (folder == nullptr) return false;
  bool any = false;
  while (dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const std::string stat = readProcFile(tasks + "/" + entry->d_name + "/stat");
    // The state follows the parenthesised name, which may itself hold blanks and parentheses.
    const auto close = stat.rfind(')');
    // For "12 (a) b) R 1", rfind finds the second ')', and two characters on lies the state 'R'.
    if (close == std::string::npos || close + 2 >= stat.size()) continue;
    const char state = stat[close + 2];
    if (state == 'R' || state == 'D') any = true;
  }
  ::closedir(folder);
  return any;
}

// True once log.txt has held the marker, unchanged, with the program not working, for 40 checks in
// a row; any change or busy check resets the count, and 90 s is the limit.
bool waitForIdleRun(const Child& program, const std::string& marker) {
  std::string last;
  int still = 0;
  return waitUntil(
      [&] {
        const std::string now = fileExists("log.txt") ? readFile("log.txt") : "";
        still = now == last && now.find(marker) != std::string::npos && !program.working()
                    ? still + 1
                    : 0;
        last = now;
        return still >= 40;  // 2 s
      },
      std::chrono::seconds(90));
}

// Gives the window's id, or an empty string when the window does not appear within 30 s or the run
// never settles. The clicks are at fixed points in the window, so they depend on its layout.
std::string startRebuildInWindow(const XServer& x, const Child& program, const std::string& code) {
  const std::string title = "^Velmor-v01$";
  if (!waitUntil([&] { return !x.windows(title).empty(); }, std::chrono::seconds(30))) return {};
  const std::string window = x.windows(title).front();
  // Every run of the upgrade writes this line.
  if (!waitForIdleRun(program, "Tform1.crtfnref.")) return {};
  x.xdotool({"mousemove", "--window", window, "303", "33", "click", "--repeat", "3", "1"});
  x.xdotool({"type", "--window", window, code});
  x.xdotool({"mousemove", "--window", window, "431", "25", "click", "1"});
  return window;
}

// A process matches when its comm is one of the names exactly and its working folder equals folder
// exactly, so folder must be given in the resolved form the link gives. Processes that vanish
// while read are skipped.
std::vector<pid_t> processesIn(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream commFile("/proc/" + pid + "/comm");
    std::string name;
    std::getline(commFile, name);
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    char cwd[4096];
    // readlink writes no terminating null, so the length it gives bounds the string.
    const ssize_t length = ::readlink(("/proc/" + pid + "/cwd").c_str(), cwd, sizeof cwd);
    if (length > 0 && std::string(cwd, static_cast<std::size_t>(length)) == folder) {
      found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
  }
  ::closedir(proc);
  return found;
}

XServer::XServer() {
  // Without both tools no server starts: display_ stays empty and stop() has nothing to end.
  if (!onPath("Xvfb") || !onPath("xdotool")) return;
  int ready[2];
  if (::pipe(ready) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The child keeps only the write end, whose number it is given by -displayfd.
  posix_spawn_file_actions_addclose(&actions, ready[0]);
  try {
    screenFolder_ = makeOwnedFolder("screen");
  } catch (const std::runtime_error&) {
    // no screen file: pixel() reads nothing
  }
  // Xvfb picks a free display and writes its number to the descriptor once it accepts clients.
  std::vector<std::string> arguments = {
      "-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
  if (!screenFolder_.empty()) {
    arguments.push_back("-fbdir");
    arguments.push_back(screenFolder_);
  }
  pid_ = spawnProcess("Xvfb", arguments, {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  std::string number;
  pollfd wait{ready[0], POLLIN, 0};
  char c = 0;
  while (::poll(&wait, 1, 20000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(ready[0]);
  // An empty number leaves display_ empty, which later xdotool and xcb calls then get as the
  // display.
  if (!number.empty()) display_ = ":" + number;
  // Its socket file stays behind if it is killed with its test; removeLeftFolders finds it by
  // this number.
  if (!number.empty() && !screenFolder_.empty()) writeFile(screenFolder_ + "/display", number);
}

XServer::~XServer() {
  stop();
  if (!screenFolder_.empty()) removeOwnedFolder(screenFolder_);
}

// Marking pid_ as -1 makes the destructor's second call do nothing.
void XServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

// Gives the colour as 0xRRGGBB, read from the file Xvfb keeps with -fbdir, or nothing when the
// geometry, file or depth do not fit.
std::optional<unsigned> XServer::pixel(const std::string& window, int x, int y) const {
  // The window's place on the screen.
  int left = -1, top = -1;
  std::istringstream geometry(xdotool({"getwindowgeometry", "--shell", window}));
  for (std::string line; std::getline(geometry, line);) {
    if (line.rfind("X=", 0) == 0) left = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) top = std::stoi(line.substr(2));
  }
  if (left < 0 || top < 0 || screenFolder_.empty()) return std::nullopt;
  std::ifstream file(screenFolder_ + "/Xvfb_screen0", std::ios::binary);
  // The XWD header: big-endian 32-bit fields, then the colour entries, then the pixels.
  unsigned char header[100];
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  auto field = [&](int index) {
    const unsigned char* at = header + 4 * index;
    return (unsigned{at[0]} << 24) | (unsigned{at[1]} << 16) | (unsigned{at[2]} << 8) | at[3];
  };
  // Fields of the XWD header, four bytes each: header size, byte order, bits per pixel, bytes per
  // line and colour count; each colour entry takes 12 bytes.
  const unsigned headerSize = field(0), byteOrder = field(7), bitsPerPixel = field(11),
                 bytesPerLine = field(12), colours = field(19);
  if (bitsPerPixel != 32) return std::nullopt;
  // For a 100-byte header, no colours, 4096 bytes per line, the window at (10, 20) and the point
  // (3, 4), the pixel lies at 100 + 24 * 4096 + 13 * 4 = 98456.
  file.seekg(static_cast<std::streamoff>(headerSize + colours * 12 +
                                         static_cast<unsigned>(top + y) * bytesPerLine +
                                         static_cast<unsigned>(left + x) * 4));
  unsigned char value[4];
  if (!file.read(reinterpret_cast<char*>(value), sizeof value)) return std::nullopt;
  // Least significant byte first: blue, green, red.
  if (byteOrder == 0) return (unsigned{value[2]} << 16) | (unsigned{value[1]} << 8) | value[0];
  // Most significant byte first: the byte after the unused one is red.
  return (unsigned{value[1]} << 16) | (unsigned{value[2]} << 8) | value[3];
}

// xdotool has no command for the close request. The X client library is loaded here at run
// time, so that the tests link no X library.
bool XServer::requestClose(const std::string& window) const {
  // RTLD_LOCAL keeps the library's names out of the program's global lookup.
  void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  const auto connect = symbol<decltype(&xcb_connect)>(library, "xcb_connect");
  const auto hasError =
      symbol<decltype(&xcb_connection_has_error)>(library, "xcb_connection_has_error");
  const auto internAtom = symbol<decltype(&xcb_intern_atom)>(library, "xcb_intern_atom");
  const auto internAtomReply =
      symbol<decltype(&xcb_intern_atom_reply)>(library, "xcb_intern_atom_reply");
  const auto sendEvent =
      symbol<decltype(&xcb_send_event_checked)>(library, "xcb_send_event_checked");
  const auto requestCheck = symbol<decltype(&xcb_request_check)>(library, "xcb_request_check");
  const auto disconnect = symbol<decltype(&xcb_disconnect)>(library, "xcb_disconnect");
  if (connect == nullptr || hasError == nullptr || internAtom == nullptr ||
      internAtomReply == nullptr || sendEvent == nullptr || requestCheck == nullptr ||
      disconnect == nullptr) {
    ::dlclose(library);
    return false;
  }
  bool sent = false;
  xcb_connection_t* connection = connect(display_.c_str(), nullptr);
  // xcb_connect gives a connection object even when it fails, so it is checked here and
  // disconnected below either way.
  if (hasError(connection) == 0) {
    // Looks up the atom by name; a missing reply gives XCB_ATOM_NONE. The reply is malloc'd by
    // xcb, hence free.
    auto atom = [&](const char* name) -> xcb_atom_t {
      xcb_intern_atom_reply_t* reply = internAtomReply(
          connection,
          internAtom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
      const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
      std::free(reply);
      return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    // xdotool prints window ids in decimal; a non-numeric id makes stoul throw.
    event.window = static_cast<xcb_window_t>(std::stoul(window));
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // The message goes only when both atoms are known.
    if (event.type != XCB_ATOM_NONE && event.data.data32[0] != XCB_ATOM_NONE) {
      // Checked: the server has handled the request before the connection goes.
      xcb_generic_error_t* error =
          requestCheck(connection, sendEvent(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                                             reinterpret_cast<const char*>(&event)));
      // True only when the server reported no error for the sent event.
      sent = error == nullptr;
      std::free(error);
    }
  }
  disconnect(connection);
  ::dlclose(library);
  return sent;
}

std::string XServer::xdotool(const std::vector<std::string>& arguments) const {
  // Runs xdotool against this server's display; trailing newlines are dropped so that a single id
  // compares as it is.
  ProcessResult result = runProcess("xdotool", arguments, {"DISPLAY=" + display_});
  std::string out = result.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::vector<std::string> XServer::windows(const std::string& titlePattern) const {
  std::vector<std::string> ids;
  // One id per line, for visible windows whose name matches the pattern.
  std::istringstream lines(xdotool({"search", "--onlyvisible", "--name", titlePattern}));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

}  // namespace velmor::testing
