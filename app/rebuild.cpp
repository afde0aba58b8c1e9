#include <chrono>
#include <cstdio>
#include <thread>

#include "app/upgrade.h"
#include "env/platform.h"
#include "env/support.h"

namespace velmor {

namespace {

void pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A path as one word of a batch line, so that blanks or signs in it never split or chain it.
std::string word(const std::string& path) { return "\"" + path + "\""; }

// A double quote would end the word early and a line break would start a command of its own.
bool fitsInWord(const std::string& path) {
  return path.find_first_of("\"\r\n") == std::string::npos;
}

bool opens(const std::string& database) {
  try {
    db::Connection connection;
    env::connectionSetup(connection, database);
    connection.connect();
    connection.disconnect();
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

}  // namespace

void Upgrade::rebuild(const std::string& accessCodeTyped) {
  if (accessCodeTyped != env::accessCode()) return;
  if (!env::fileExists(env::inWorkingFolder(platform::kBackupTool))) return;
  if (!env::fileExists(env::inWorkingFolder(platform::kClientLibraryFile))) return;

  // gbak reads the credentials from its environment: the password stays off every command
  // line, out of "a.bat" and out of the log list.
  const env::Environment credentials = {{"ISC_USER", "SYSDBA"},
                                        {"ISC_PASSWORD", env::adminPassword()}};
  const std::string movedAside = dbpath() + "tmp";
  const std::string failed = "Rekonstrukcija nije uspela - baza je ostavljena kakva je bila.";
  if (!fitsInWord(dbpath()) || !fitsInWord(env::inWorkingFolder("backups.fbk"))) {
    poruka(failed);
    return;
  }
  auto run = [&](const std::string& command, const env::Environment& environment = {}) {
    poruka(command);
    return env::runbatch(command, environment);
  };

  run("del " + word(env::inWorkingFolder("backups.fbk")));

  const int backup = run(std::string(platform::kBackupTool) + " -v -t -user SYSDBA " +
                             word(dbpath()) + " " + word(env::inWorkingFolder("backups.fbk")),
                         credentials);
  pause(500);

  // Move the database aside only behind a complete backup.
  bool moved = false;
  if (backup == 0 && env::fileExists(env::inWorkingFolder("backups.fbk"))) {
    moved = run("rename " + word(dbpath()) + " " + word(movedAside)) == 0 &&
            env::fileExists(movedAside) && !env::fileExists(dbpath());
    pause(500);
  }

  // Once the database is moved aside, every way out of the restore puts it back unless the
  // restored database opens.
  auto putBack = [&] {
    if (!moved) return true;
    std::remove(dbpath().c_str());
    return std::rename(movedAside.c_str(), dbpath().c_str()) == 0;
  };
  int restore = -1;
  try {
    restore = run(std::string(platform::kBackupTool) + " -c -v -user SYSDBA " +
                      word(env::inWorkingFolder("backups.fbk")) + " " + word(dbpath()),
                  credentials);
  } catch (...) {
    putBack();
    throw;
  }
  pause(500);

  // gbak has reported success for restores that left the database unusable: trust only a
  // database that opens.
  if (restore == 0 && env::fileExists(dbpath()) && opens(dbpath())) {
    if (env::fileExists(env::inWorkingFolder("backups.fbk"))) run("del " + word(movedAside));
    return;
  }
  if (!putBack()) {
    poruka("Rekonstrukcija nije uspela - baza je sačuvana kao " + movedAside);
    return;
  }
  poruka(failed);
}

}  // namespace velmor
