// Several firms' books kept from one program folder: the built program in real windows (Xvfb),
// two of them in one working folder, connection.ini switched between the firms.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace t = velmor::testing;
namespace up = velmor::testing::upgraded;
using namespace std::chrono_literals;
using Rows = std::vector<std::vector<std::string>>;

class TwoFirms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!first.available() || !second.available()) GTEST_SKIP() << "Xvfb and xdotool are needed";
  }

  // The window as a user starts it from the working folder, on its own screen.
  static std::unique_ptr<t::Child> start(const t::XServer& x, const std::string& name) {
    return std::make_unique<t::Child>(
        t::velmorExecutable(), std::vector<std::string>{},
        std::vector<std::string>{"DISPLAY=" + x.display(), "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
        name + ".out", name + ".err", true);
  }

  static bool logHas(const std::string& text) {
    return t::fileExists("log.txt") && t::readFile("log.txt").find(text) != std::string::npos;
  }

  static Rows names(const std::string& database) {
    return t::rows(database, "SELECT ID, NAZIV FROM UZORAK ORDER BY ID");
  }

  t::XServer first;
  t::XServer second;
};

// Firm A's rebuild waits between its backup and its restore while a second window, opened after
// connection.ini was switched to firm B, asks for a rebuild of B from the same folder, and
// another program puts B's backup at backups.fbk. B's rebuild changes nothing and says that a
// rebuild from this folder runs; A's restore reads A's own backup; each firm keeps its books.
TEST_F(TwoFirms, OneRebuildPerFolderAndEachRestoresItsOwnBooks) {
  t::TempFolder folder;
  t::installRebuildTools();
  std::filesystem::create_directories("firmaA");
  std::filesystem::create_directories("firmaB");
  const std::string a = folder.file("firmaA/knjig.fdb");
  const std::string b = folder.file("firmaB/knjig.fdb");
  t::createFixtureDatabase(a);
  t::exec(a, "CREATE TABLE UZORAK (ID INTEGER NOT NULL PRIMARY KEY, NAZIV VARCHAR(40))");
  t::exec(a, "INSERT INTO UZORAK VALUES (1, 'firma A, Čačak')");
  t::exec(a, "INSERT INTO UZORAK VALUES (2, 'firma A, Niš')");
  t::writeSettings(a);
  ASSERT_EQ(up::runUnattended(a).status, 0);
  // B began as a copy of A: the same tables and row counts, other contents.
  std::filesystem::copy_file(a, b);
  t::exec(b, "UPDATE UZORAK SET NAZIV = 'firma B'");
  const Rows booksA = names(a);
  const Rows booksB = names(b);
  const ino_t inodeB = t::fileInode(b);
  // gbak, except that a restore waits for a sign before it begins. (The tools in the folder
  // are links to the system's: the link goes first, or the system's gbak would be written.)
  std::filesystem::remove("gbak");
  t::writeFile("gbak", std::string("#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = -c ]; then\n") +
                           "    touch ceka\n    while [ ! -e dalje ]; do sleep 0.1; done\n  fi\n" +
                           "done\nexec " + t::kSystemGbak + " \"$@\"\n");
  ::chmod("gbak", 0755);

  auto windowA = start(first, "a");
  ASSERT_FALSE(t::startRebuildInWindow(first, *windowA, "418").empty()) << t::readFile("a.err");
  ASSERT_TRUE(t::waitUntil([] { return t::fileExists("ceka"); }, 120s)) << t::readFile("log.txt");

  t::writeSettings(b);
  auto windowB = start(second, "b");
  ASSERT_FALSE(t::startRebuildInWindow(second, *windowB, "418").empty()) << t::readFile("b.err");
  const std::string refusal = "Rekonstrukcija nije pokrenuta: rekonstrukcija iz radnog foldera " +
                              folder.path() + " je u toku (Velmor, proces " +
                              std::to_string(windowA->pid()) + ").";
  EXPECT_TRUE(t::waitUntil([&] { return logHas(">" + refusal + "\r\n"); }, 60s))
      << t::readFile("log.txt");
  // Another program puts firm B's backup at the name backups.fbk.
  ASSERT_EQ(t::runProcess(t::kSystemGbak, {"-t", "-user", "SYSDBA", b, "kopija-b.fbk"}).status, 0);
  std::filesystem::rename("kopija-b.fbk", "backups.fbk");

  t::writeFile("dalje", "");
  ASSERT_TRUE(t::waitUntil([] { return logHas(">Rekonstrukcija je završena.\r\n"); }, 120s))
      << t::readFile("log.txt");

  EXPECT_EQ(names(a), booksA);
  EXPECT_EQ(names(b), booksB);
  EXPECT_EQ(t::fileInode(b), inodeB);
  for (const std::string& database : {a, b}) {
    EXPECT_EQ(t::value(database, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"), "0");
  }
  EXPECT_EQ(t::occurrences(t::readFile("log.txt"), ">gbak -v -t "), 1u);
  for (const char* name : {"backups.fbknew", "backups.fbk.rekonstrukcija", "a.bat"}) {
    EXPECT_FALSE(t::fileExists(name)) << name;
  }
  for (auto* window : {windowA.get(), windowB.get()}) {
    window->signal(SIGTERM);
    EXPECT_TRUE(window->waitFor(30s).has_value());
  }
}

}  // namespace
