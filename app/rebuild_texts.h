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

// How a rebuild that failed or was stopped ended, once what it made is undone (or, after the
// swap, finished).
enum class Ending {
  Swapped,         // the restored database had taken the path: it stays
  Kept,            // the original is as it was
  LeftShutDown,    // nothing is left but the shutdown: another program holds the database
  UndoUnfinished,  // undoing met problems: files stay for a person
};
struct EndingLines {
  std::string line;      // the outcome line of the list
  std::string stopLine;  // standard error's line, after a stop
};
// stopped: a stop ended it; otherwise failure is the first line of what failed.
inline EndingLines ending(Ending how, bool stopped, const std::string& database,
                          const std::string& failure, const std::vector<std::string>& problems,
                          const std::vector<std::string>& left) {
  switch (how) {
    case Ending::Swapped:
      if (stopped) return {kStoppedAfterSwap, stopLineSwapped(database)};
      return {failedAfterSwap(database, failure, left), {}};
    case Ending::Kept:
      return {stopped ? kStopped : kFailed, stopped ? kStopLineKept : ""};
    case Ending::LeftShutDown:
      return {stopped ? kStoppedShutDown : kFailedShutDown, stopped ? kStopLineShutDown : ""};
    case Ending::UndoUnfinished:
      break;
  }
  return {failedUndo(stopped ? kStoppedStart : kFailedStart, problems, left),
          stopped ? stopLineUndo(problems, left) : ""};
}

// Refusals, after kNotStarted.
inline std::string pathNotAWord(const std::string& path) {
  return "putanja " + shown(path) + " ne može da bude deo komande.";
}
inline std::string databasePathNotAWord(const std::string& path) {
  return "putanja baze " + shown(path) + " ne može da bude deo komande.";
}
// The Velmor that holds a record: its process, when known (0: not yet).
inline std::string holder(long process) {
  return process > 0 ? "Velmor, proces " + std::to_string(process) : "Velmor";
}
inline std::string folderBusy(const std::string& folder, long process) {
  return "rekonstrukcija iz radnog foldera " + shown(folder) + " je u toku (" + holder(process) +
         ").";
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
  return "rekonstrukcija baze " + shown(database) + " je u toku (" + holder(process) + ").";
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

// Why the database is not as a rebuild needs it: after kNotStarted.
inline std::string linkToNothing(const std::string& path, const std::string& reason) {
  return "putanja " + shown(path) + " je simbolička veza do fajla koji ne postoji (" + reason + ")";
}
inline std::string databaseMissing(const std::string& database, const std::string& reason) {
  return "baza " + shown(database) + " ne postoji (" + reason + ").";
}
inline std::string notARegularFile(const std::string& database) {
  return shown(database) + " nije obična datoteka.";
}
inline std::string secondHardLink(const std::string& database) {
  return "baza " + shown(database) +
         " ima još jedno ime (tvrdu vezu): posle zamene bi to ime i dalje vodilo do stare baze.";
}
inline std::string shutDownByAnother(const std::string& database, const std::string& mode) {
  return "baza " + shown(database) + " je " + mode +
         ", a nije je ugasio Velmor; ostavljena je takva.";
}
// The engine's own text follows on the next lines.
inline std::string inUse(const std::string& database, const std::string& engine) {
  return "baza " + shown(database) +
         " je otvorena u drugom programu; zatvorite ga pa pokrenite rekonstrukciju ponovo.\n" +
         engine;
}
inline std::string doesNotOpen(const std::string& database, const std::string& engine) {
  return "baza " + shown(database) + " ne može da se otvori.\n" + engine;
}
// A run that must not start: the reason, capitalized.
inline std::string runNotStarted(const std::string& why) {
  return why + " Nadgradnja nije pokrenuta; baza nije menjana.";
}

// The steps' failures.
inline std::string notShutDown(const std::string& database, const std::string& refusal) {
  return "Baza " + shown(database) + " nije mogla da se ugasi za rekonstrukciju: " + refusal;
}
inline std::string backupNotMade(int status) {
  return "Rezervna kopija nije napravljena (gbak je završio sa kodom " + std::to_string(status) +
         ").";
}
inline std::string backupSideNotMade(const std::string& side, const std::string& reason) {
  return "Rezervna kopija ne može da se napravi kao " + shown(side) + ": " + reason + ".";
}
inline std::string openedByAnother(const std::string& database, const std::string& engine) {
  return "Drugi program je otvorio bazu " + shown(database) +
         " pre nego što ju je rekonstrukcija zauzela posle rezervne kopije: " + engine;
}
inline std::string gbakDidNotRead(const std::string& database) {
  return "Rezervna kopija nije napravljena: gbak nije čitao bazu " + shown(database) + ".";
}
inline std::string anotherProgramWorked(const std::string& database, long long from, long long to) {
  return "Drugi program je radio sa bazom " + shown(database) +
         " dok je pravljena rezervna kopija (transakcije " + std::to_string(from) + " do " +
         std::to_string(to) + " nisu samo gbak-ove): kopija možda nema njegove izmene.";
}
inline std::string backupNotKept(const std::string& backup) {
  return "Rezervna kopija nije mogla da se sačuva kao " + shown(backup) + ".";
}
inline std::string backupUnreadable(const std::string& backup, const std::string& reason) {
  return "Rezervna kopija " + shown(backup) + " ne može da se pročita: " + reason + ".";
}
inline std::string restoreFailed(int status) {
  return "Povraćaj iz rezervne kopije nije uspeo (gbak je završio sa kodom " +
         std::to_string(status) + ").";
}
inline std::string checking(const std::string& restored) {
  return "Provera povraćene baze " + shown(restored);
}
inline std::string originalNotCounted(const std::string& engine) {
  return "Provera originalne baze nije uspela: " + engine;
}
inline std::string restoreIncomplete(const std::string& what) {
  return "Povraćena baza nije potpuna: " + what + ".";
}
inline std::string restoreDoesNotOpen(const std::string& engine) {
  return "Povraćena baza nije potpuna: ne otvara se: " + engine;
}
inline std::string databaseUnreadable(const std::string& database, const std::string& reason) {
  return "Baza " + shown(database) + " ne može da se pročita: " + reason;
}
inline std::string ownerNotCopied(const std::string& reason) {
  return "Povraćena baza ne može da dobije vlasnika i prava originalne (" + reason +
         "); originalna baza je zadržana.";
}
inline std::string secondNameNotMade(const std::string& second) {
  return "Originalna baza nije mogla da dobije drugo ime " + shown(second) + ".";
}
inline std::string notSwapped(const std::string& database) {
  return "Povraćena baza nije mogla da zauzme mesto originalne " + shown(database) + ".";
}
inline std::string secondNameNotRemoved(const std::string& second) {
  return "Drugo ime originalne baze " + shown(second) +
         " nije moglo da se obriše; sledeće pokretanje Velmora će ga obrisati.";
}

// Undoing: what could not be done to a file (after its path), and the database's shutdown.
inline std::string cannotTakeName(const std::string& database) {
  return "ne može da dobije ime " + shown(database);
}
inline std::string cannotDelete(const std::string& reason) {
  return "ne može da se obriše: " + reason;
}
inline std::string mayStillBeShutDown(const std::string& database, const std::string& engine) {
  return "baza " + shown(database) +
         " možda je još u režimu gašenja, a ne može da se otvori: " + engine;
}
inline std::string leftShutDown(const std::string& database, const std::string& engine) {
  return "Baza " + shown(database) +
         " je ostala u režimu gašenja (single shutdown) jer je drugi program drži otvorenom: " +
         engine + "\nKada se taj program zatvori, pokrenite Velmor ponovo: vratiće je u rad.";
}

// What a start finds of a rebuild that was cut off: after kLeftover.
inline const std::string kLeftover = "Ostatak prekinute rekonstrukcije: ";
inline std::string deadRecordSide(const std::string& side) {
  return "nedovršen zapis " + shown(side) + " - obrisan.";
}
inline std::string deadRecordSideOfAnother(const std::string& side, const std::string& database) {
  return "zapis " + shown(side) + " je za drugu bazu (" + shown(database) +
         ") i nije dobio ime zapisa - obrisan.";
}
inline std::string emptyRecordSide(const std::string& side) {
  return "prazan pomoćni fajl zapisa " + shown(side) + " - obrisan.";
}
inline std::string sideNameOfNoProcess(const std::string& side) {
  return shown(side) +
         " nije pomoćni fajl zapisa Velmora (broj u imenu nije broj procesa); uklonite ga ili "
         "premestite.";
}
inline std::string backupSideRemoved(const std::string& side) {
  return "nedovršena rezervna kopija " + shown(side) + " - obrisano.";
}
// How far the restore's side file had got, as the record says, when the undoing removed it. A
// kill can come after a step and before the record says so: no line says more than the record.
enum class Restore {
  Unfinished,  // the record does not say that gbak's restore into it ended
  Unchecked,   // restored; the record does not say that it passed the check
  Checked,     // restored and checked; the swap had not been made
};
inline std::string restoreSideRemoved(const std::string& side, Restore reached) {
  switch (reached) {
    case Restore::Unfinished:
      break;
    case Restore::Unchecked:
      return "povraćena baza " + shown(side) +
             ", za koju zapis ne beleži da je prošla proveru - obrisana.";
    case Restore::Checked:
      return "povraćena baza " + shown(side) +
             " je prošla proveru, ali nije zauzela mesto originalne - obrisana.";
  }
  return "povraćaj " + shown(side) + ", za koji zapis ne beleži da je završen - obrisano.";
}
inline std::string secondNameRemoved(const std::string& second) {
  return shown(second) + " je drugo ime iste baze - uklonjeno.";
}
// Nothing was left of the swap but its record.
inline std::string swappedRecordRemoved(const std::string& database, const std::string& record) {
  return "povraćena baza je već bila na " + shown(database) + "; zapis " + shown(record) +
         " obrisan.";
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
