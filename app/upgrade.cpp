#include "app/upgrade.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/hold.h"
#include "env/support.h"
#include "schema/sequence_data.h"

namespace velmor {

// The upgrade sequence: sixteen steps in a fixed order; the first error ends it.
void Upgrade::nadgradi() {
  // step 1-4: white list, path lines, formats, connection check
  window().logColor(255, 255, 255);
  window().clearLog();
  poruka(db::escapeControlCharacters(dbpath()));
  poruka(db::escapeControlCharacters(dbpath() + " / " + env::con_lib()));
  db::FormatSettings& formats = db::formatSettings();
  formats.decimalSeparator = '.';
  formats.thousandSeparator = ',';
  formats.dateSeparator = '.';
  formats.shortDateFormat = "dd.mm.yyyy";
  // A rebuild cut off by a kill or a power cut may have left files, or the database shut down.
  resolveRebuildLeftovers();
  connectionCheck();
  settingsDatabaseCheck();
  if (hold_ != nullptr) hold_->hold(dbpath());
  // step 5: table creators
  for (const char* member :
       {"crtracun",    "crtserial", "crtiodata",   "crtot01",    "crtRADNICI", "crtSPISAK",
        "crtRADNIKUG", "crtOBRADE", "crtLD22PD",   "crtOBRPAR",  "crtRV",      "crtosr01",
        "crtfnalog",   "crtotKEP",  "crtkalo",     "crtpopdv",   "crtcenart",  "crtnkalkk",
        "crtnkalkx",   "crtnkalkb", "crtjurnal",   "crtJPAROVI", "crtxmlref",  "crtjob",
        "CRT_TR",      "crtfnref",  "crtavansref", "crtvsef"}) {
    create(member);
  }
  // step 6: repaint
  window().repaintWindow();
  // step 7: column additions 1..121
  sequence::addColumns(*this);
  // step 8: clrnula
  clrnula();
  // step 9: databaseupgrade
  databaseupgrade();
  // step 10: computed-column redefinitions
  sequence::redefineComputed(*this);
  // step 11: column addition 122
  sequence::addLateColumn(*this);
  // step 12: pause
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // step 13: upgradefields_konobar
  upgradefields_konobar();
  // step 14: yellow, Button1
  window().logColor(255, 255, 0);
  window().enableCloseButton();
  window().repaintWindow();
  // step 15: accounts
  sequence::ensureAccounts(*this);
  // step 16: indexes
  sequence::rebuildIndexes(*this);
}

namespace {

// One of the connection check's batch commands. When its own file work fails, that error
// also carries why the database could not be reached, which it would otherwise hide.
int checkBatch(const std::string& command, const std::exception_ptr& connectError) {
  try {
    return env::runbatch(command);
  } catch (const env::IoError& error) {
    std::string reason;
    try {
      if (connectError) std::rethrow_exception(connectError);
    } catch (const std::exception& connect) {
      reason = std::string("\n") + connect.what();
    }
    throw env::IoError(error.what() + reason);
  }
}

// The connect error shows that no database is at the path (see db::noDatabaseAt). Anything else
// (a busy database, a refusing file, a fault of this machine) leaves the path as right as it was.
bool noDatabase(const std::exception_ptr& connectError, const std::string& database) {
  try {
    if (connectError) std::rethrow_exception(connectError);
  } catch (const db::Error& error) {
    return db::noDatabaseAt(error, database);
  } catch (...) {
  }
  return false;
}

// The connect error with the notes added to its text.
[[noreturn]] void raiseWithNotes(const std::exception_ptr& connectError, const std::string& notes) {
  try {
    std::rethrow_exception(connectError);
  } catch (const db::Error& error) {
    if (notes.empty()) throw;
    throw db::Error(error.what() + notes, error);
  }
}

}  // namespace

void Upgrade::connectionCheck() {
  std::exception_ptr connectError;
  bool connected = false;
  {
    db::Connection test;
    env::connectionSetup(test, dbpath());
    try {
      test.connect();
    } catch (const db::Error&) {
      connectError = std::current_exception();
    }
    connected = test.connected();
    if (connected) test.disconnect();
  }

  std::string notes;
  if (!connected) {
    // The path that connection.ini names, read before anything moves the file aside; nothing
    // when there is no such file, or none that can be read.
    const std::string settingsFile = env::inWorkingFolder("connection.ini");
    std::optional<std::string> settings;
    try {
      if (env::fileExists(settingsFile)) settings = env::settingsDatabase();
    } catch (const env::IoError&) {
    }
    const bool settingsFailed = settings == dbpath();

    window().messageBox(
        " VAŽNO !!!!   *** Nemate pristup podacima ***  Parameti upisani u connection.ini nisu "
        "u redu ili imate problem sa mrežom!  Ako ste upravo instalirali program i želite da se "
        "podaci cuvaju na ovom racunaru  izaberete opciju instaliraj  u svakom drugom slucaju "
        "izaberite produži na pitanju koje ce se sada pojaviti.");
    const Window::Answer answer = window().question("Pitanje ", "Produži ili instaliraj server? ",
                                                    "Produzi", "Instaliraj server", 2);
    if (answer == Window::Answer::Second) {
      const std::pair<const char*, const char*> installers[] = {
          {"fb254.exe", "fb254.exe /verysilent "},
          {"fb258.exe", "fb258.exe /verysilent "},
          {"7z90.exe", "7z90.exe  "},
      };
      for (const auto& [file, command] : installers) {
        if (env::fileExists(env::inWorkingFolder(file))) checkBatch(command, connectError);
      }
      window().messageBox("Ponovo pokrenite program ");
      window().terminate();
    }
    // The settings are wrong only when the database they name failed because there is none at
    // its path: a mistyped argument, a busy database, one that cannot be opened as it stands, or
    // an engine that this machine keeps from working leaves them as they are. Without a settings
    // file the copy finds nothing, and nothing is moved.
    const bool right = !noDatabase(connectError, dbpath());
    if ((settingsFailed || !settings) && !right) {
      window().messageBox("NEISPRAVNA KONEKCIJE ĆE BITI SAČUVANA KAO connection.rez !!!");
      // The settings are deleted only behind a copy that exists: a failed copy must not lose
      // them.
      const int copied = checkBatch("copy connection.ini connection.rez /y ", connectError);
      if (copied == 0 && env::fileExists(env::inWorkingFolder("connection.rez"))) {
        checkBatch("del connection.ini ", connectError);
      }
    }

    if (settings && !settingsFailed) {
      notes += "\nFajl connection.ini nije menjan: u njemu je upisana druga baza (" +
               db::escapeControlCharacters(*settings) +
               "). Proverite putanju baze zadatu pri pokretanju programa.";
    } else if (settingsFailed && right) {
      notes += "\nPodešavanja u connection.ini su ispravna i nisu menjana.";
    }
    if (db::hasControlCharacter(dbpath())) {
      const std::string note =
          "\nPutanja baze sadrži kontrolni znak (gore prikazan kao \\xHH): potiče iz ";
      if (settingsFailed) {
        notes += note + "drugog reda fajla " + db::escapeControlCharacters(settingsFile) +
                 ". Ispravite taj red.";
      } else if (settings) {
        notes += note + "argumenta komandne linije. Pokrenite program sa ispravnom putanjom.";
      }
    }
  }

  if (connectError) raiseWithNotes(connectError, notes);
}

// Part of the run's statements go to the settings file's database. When that one is another
// database and cannot be reached, the run would stop half-way through; it stops before the
// first change instead.
void Upgrade::settingsDatabaseCheck() {
  const std::string settings = env::settingsDatabase();
  if (settings == dbpath()) return;
  db::Connection connection;
  env::connectionSetup(connection, settings);
  try {
    connection.connect();
  } catch (const db::Error& error) {
    throw db::Error(
        "Baza upisana u connection.ini nije dostupna: " + db::escapeControlCharacters(settings) +
            "\n" + error.what() +
            "\nDeo naredbi nadgradnje ide u bazu upisanu u connection.ini, pa ništa nije " +
            "menjano. Pokrenite Velmor iz foldera aplikacije (čiji connection.ini navodi bazu " +
            "firme) ili ispravite drugi red fajla " +
            db::escapeControlCharacters(env::inWorkingFolder("connection.ini")) + ".",
        error);
  }
}

}  // namespace velmor
