// What the rebuild says, in one place: its outcome lines (one ends every rebuild), its refusals,
// what a later start finds of a rebuild that was cut off, and the lines on standard error when
// a stop ended it. Paths in them are shown with their control characters escaped.
#pragma once

#include <string>
#include <vector>

#include "db/fb.h"

namespace velmor::rebuild_texts {

inline std::string shown(const std::string& path) { return db::escapeControlCharacters(path); }

inline std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// Outcomes.
inline const char* const kDone = "Rekonstrukcija je završena.";
inline const char* const kFailed = "Rekonstrukcija nije uspela - baza je ostavljena kakva je bila.";
inline const char* const kFailedShutDown =
    "Rekonstrukcija nije uspela - baza nije zamenjena, ali je ostala u režimu gašenja.";
inline const char* const kStopped =
    "Rekonstrukcija je prekinuta - baza je ostavljena kakva je bila.";
inline const char* const kStoppedShutDown =
    "Rekonstrukcija je prekinuta - baza nije zamenjena, ali je ostala u režimu gašenja.";
inline const char* const kStoppedAfterSwap =
    "Rekonstrukcija je prekinuta pošto je povraćena baza već zauzela mesto originalne.";
inline const char* const kNotStarted = "Rekonstrukcija nije pokrenuta: ";
// The restored database took the path; what came after it failed.
inline std::string failedAfterSwap(const std::string& database, const std::string& what,
                                   const std::vector<std::string>& left) {
  std::string text = "Rekonstrukcija je delimično završena - povraćena baza je na mestu " +
                     shown(database) + ", ali posle zamene nije uspelo: " + what;
  if (!left.empty()) text += " Za pregled su ostali: " + joined(left, ", ") + ".";
  return text;
}
// Undoing what the rebuild made did not end: why, and what is left for a person.
inline std::string failedUndo(const std::string& start, const std::vector<std::string>& problems,
                              const std::vector<std::string>& left) {
  std::string text = std::string(start) + " - baza nije zamenjena, ali vraćanje nije završeno";
  if (!problems.empty()) text += " (" + joined(problems, "; ") + ")";
  if (!left.empty()) text += "; za pregled su ostali: " + joined(left, ", ");
  return text + ".";
}
inline const char* const kFailedStart = "Rekonstrukcija nije uspela";
inline const char* const kStoppedStart = "Rekonstrukcija je prekinuta";
inline std::string backupOnly(const std::string& database, const std::string& backup) {
  return "Baza " + shown(database) + " je na serveru: rezervna kopija je u " + shown(backup) +
         ", a povraćaj mora da se uradi na računaru servera. Baza nije menjana.";
}

// Standard error, when a stop ended the rebuild.
inline const char* const kStopLineKept =
    "Velmor je zaustavljen pre kraja rekonstrukcije; baza je ostavljena kakva je bila.";
inline std::string stopLineSwapped(const std::string& database) {
  return "Velmor je zaustavljen na kraju rekonstrukcije; povraćena baza je već na mestu " +
         shown(database) + ".";
}
inline const char* const kStopLineShutDown =
    "Velmor je zaustavljen pre kraja rekonstrukcije; baza nije zamenjena, ali je ostala u režimu "
    "gašenja: kada se program koji je drži zatvori, pokrenite Velmor ponovo da je vrati u rad.";
inline std::string stopLineUndo(const std::vector<std::string>& problems,
                                const std::vector<std::string>& left) {
  std::string text =
      "Velmor je zaustavljen pre kraja rekonstrukcije; baza nije zamenjena, ali vraćanje nije "
      "završeno";
  if (!problems.empty()) text += " (" + joined(problems, "; ") + ")";
  if (!left.empty()) text += "; za pregled su ostali: " + joined(left, ", ");
  return text + ". Pokrenite Velmor ponovo.";
}

// Refusals, after kNotStarted.
inline std::string pathNotAWord(const std::string& path) {
  return "putanja " + shown(path) + " ne može da bude deo komande.";
}
inline std::string databasePathNotAWord(const std::string& path) {
  return "putanja baze " + shown(path) + " ne može da bude deo komande.";
}
inline std::string folderBusy(const std::string& folder, long process) {
  return "rekonstrukcija iz radnog foldera " + shown(folder) + " je u toku (Velmor, proces " +
         std::to_string(process) + ").";
}
inline std::string notARecord(const std::string& path, const std::string& why) {
  return shown(path) + " nije zapis Velmora (" + why + "); uklonite ga ili premestite.";
}
inline std::string databaseIsSharedFile(const std::string& database, const std::string& name) {
  return "baza " + shown(database) + " je fajl " + shown(name) +
         " koji rekonstrukcija koristi u radnom folderu.";
}
inline std::string databaseIsRecord(const std::string& database) {
  return shown(database) + " je zapis rekonstrukcije, a ne baza.";
}
inline std::string databaseIsSideFile(const std::string& database, const std::string& of) {
  return shown(database) + " je pomoćni fajl rekonstrukcije baze " + shown(of) + ".";
}
inline std::string rebuildRunning(const std::string& database, long process) {
  return "rekonstrukcija baze " + shown(database) + " je u toku (Velmor, proces " +
         std::to_string(process) + ").";
}
inline std::string justStarted(const std::string& database) {
  return "rekonstrukcija baze " + shown(database) + " je upravo pokrenuta.";
}
inline std::string recordUnreadable(const std::string& record) {
  return "zapis " + shown(record) + " ne može da se pročita.";
}
inline std::string leftoversKept(const std::string& record) {
  return "ostaci ranije rekonstrukcije su ostavljeni (" + shown(record) + ").";
}
inline const char* const kLeftoversNamed =
    "fajlovi sa imenima koja rekonstrukcija koristi su ostavljeni.";
inline std::string missingDatabase(const std::string& database, const std::string& second) {
  return "baze nema na " + shown(database) + ", a " + shown(second) +
         " nije mogao da dobije njeno ime.";
}

// What a start finds of a rebuild that was cut off: after kLeftover.
inline const std::string kLeftover = "Ostatak prekinute rekonstrukcije: ";
inline std::string deadRecordSide(const std::string& side) {
  return "nedovršen zapis " + shown(side) + " - obrisan.";
}
inline std::string backupSideRemoved(const std::string& side) {
  return "nedovršena rezervna kopija " + shown(side) + " - obrisano.";
}
inline std::string restoreSideRemoved(const std::string& side) {
  return "nedovršen povraćaj " + shown(side) + " - obrisano.";
}
inline std::string secondNameRemoved(const std::string& second) {
  return shown(second) + " je drugo ime iste baze - uklonjeno.";
}
inline std::string swappedSecondRemoved(const std::string& database, const std::string& second) {
  return "povraćena baza je već bila na " + shown(database) + "; originalna baza " + shown(second) +
         " obrisana.";
}
inline std::string nameGivenBack(const std::string& database, const std::string& second,
                                 bool recorded) {
  return "baze nije bilo na " + shown(database) + "; " + (recorded ? "originalna " : "") +
         "baza vraćena iz " + shown(second) + ".";
}
inline std::string unexplainedFile(const std::string& file, const std::string& database) {
  return shown(file) + " postoji, a nema zapisa da ga je napravio Velmor: ostavljen je. " +
         "Uporedite ga sa bazom " + shown(database) + " pa ga uklonite ili premestite.";
}
inline std::string recordUnreadableKept(const std::string& record, const std::string& database,
                                        const std::string& second, const std::string& restore) {
  return "zapis " + shown(record) +
         " ne može da se pročita; ostavljen je, kao i svi fajlovi rekonstrukcije - uporedite " +
         shown(database) + " sa " + shown(second) + " i " + shown(restore) + " ako postoje.";
}
inline std::string recordForAnother(const std::string& record, const std::string& database) {
  return "zapis " + shown(record) + " je za drugu bazu (" + shown(database) + "); ostavljen je.";
}
inline std::string neitherAtPath(const std::string& database, const std::string& record,
                                 const std::string& second, const std::string& restore) {
  return "na " + shown(database) + " nije ni originalna ni povraćena baza iz zapisa " +
         shown(record) + "; sve je ostavljeno - uporedite " + shown(database) + " sa " +
         shown(second) + " i " + shown(restore) + ".";
}
inline std::string backOnline(const std::string& database) {
  return "baza " + shown(database) + " vraćena u rad.";
}
inline std::string notOurShutdown(const std::string& database, const std::string& mode) {
  return "baza " + shown(database) + " je " + mode +
         ", a to nije gašenje koje je napravio Velmor; ostavljena je takva.";
}

}  // namespace velmor::rebuild_texts
