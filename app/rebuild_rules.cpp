#include "app/rebuild_rules.h"

namespace velmor::rebuild_rules {

bool swapped(const RebuildRecord::Content& record, const std::optional<FileId>& atPath) {
  return record.restored.has_value() && atPath == record.restored;
}

Actions withRecord(const RebuildRecord::Content& record, const Names& names, bool shutDown) {
  Actions actions;
  Names now = names;
  if (swapped(record, now.path)) {
    // The restored file had passed its check before it took the path.
    actions.finished = true;
    actions.removeSecond = now.second == record.original;
    return actions;
  }
  if (!now.path && now.second == record.original) {
    actions.nameBack = true;
    now.path = now.second;
    now.second.reset();
  }
  if (now.path != record.original) {
    actions.leaveForPerson = true;
    return actions;
  }
  actions.removeSecond = now.second == record.original;
  // The side file is the rebuild's when its identity was recorded, or, before gbak had made
  // it, when the record says the restore into it had started.
  actions.removeRestore =
      now.restore && (record.restored ? now.restore == record.restored : record.restoreStarted);
  actions.bringOnline = shutDown;
  return actions;
}

Actions withoutRecord(const Names& names) {
  Actions actions;
  Names now = names;
  if (now.second && now.second == now.path) {
    actions.removeSecond = true;
    now.second.reset();
  } else if (now.second && !now.path) {
    actions.nameBack = true;
    now.path = now.second;
    now.second.reset();
  }
  actions.leaveForPerson = now.second.has_value() || now.restore.has_value();
  return actions;
}

bool backupSideIsLeftover(const FolderRecord::Content& left, const BackupSide& side) {
  if (!side.id) return false;
  if (left.backup) return side.id == left.backup;
  // Made, empty, by a rebuild killed before it could name it: gbak starts only once it is named.
  return left.backupPlanned && side.size == 0 && side.ownedByThisUser;
}

}  // namespace velmor::rebuild_rules
