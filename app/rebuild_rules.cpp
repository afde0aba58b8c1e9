#include "app/rebuild_rules.h"

namespace velmor::rebuild_rules {

bool swapped(const RebuildRecord::Content& record, const std::optional<FileId>& atPath) {
  return record.restored.has_value() && atPath == record.restored;
}

Decision decide(const Found& found) {
  Decision decision;
  Names now = found.names;
  if (found.record != nullptr) {
    const RebuildRecord::Content& record = *found.record;
    if (found.recordOfAnother) {
      decision.verdict = Verdict::Refuse;
      decision.refusal = Refusal::AnotherDatabase;
      return decision;
    }
    if (swapped(record, now.path)) {
      // The restored file had passed its check before it took the path.
      decision.verdict = Verdict::Finish;
      decision.removeOriginal = now.second == record.original;
    } else {
      const bool nameBack = !now.path && now.second == record.original;
      if (nameBack) {
        now.path = now.second;
        now.second.reset();
      }
      if (now.path != record.original) {
        decision.verdict = Verdict::LeaveForPerson;
        decision.refusal = !found.names.path && found.names.second ? Refusal::MissingDatabase
                                                                   : Refusal::LeftForPerson;
        return decision;
      }
      decision.verdict = Verdict::Undo;
      decision.nameBack = nameBack;
      decision.removeSecond = now.second == record.original;
      // The side file is the rebuild's when its identity was recorded, or, before gbak had
      // made it, when the record says the restore into it had started.
      decision.removeRestore =
          now.restore && (record.restored ? now.restore == record.restored : record.restoreStarted);
      decision.bringOnline = found.shutDown;
    }
    decision.recordGoes = true;
    if (decision.removeOriginal || decision.removeSecond) now.second.reset();
    if (decision.removeRestore) now.restore.reset();
  }
  // What no record explains.
  if (now.second && now.second == now.path) {
    decision.removeSecond = true;
    now.second.reset();
  } else if (now.second && !now.path) {
    decision.nameBack = true;
    now.path = now.second;
    now.second.reset();
  }
  decision.secondUnexplained = now.second.has_value();
  decision.restoreUnexplained = now.restore.has_value();
  if (decision.secondUnexplained || decision.restoreUnexplained) {
    decision.refusal = Refusal::Unexplained;
  }
  return decision;
}

bool backupSideIsLeftover(const FolderRecord::Content& left, const BackupSide& side) {
  if (!side.id) return false;
  if (left.backup) return side.id == left.backup;
  // Made, empty, by a rebuild killed before it could name it: gbak starts only once it is named.
  return left.backupPlanned && side.size == 0 && side.ownedByThisUser;
}

}  // namespace velmor::rebuild_rules
