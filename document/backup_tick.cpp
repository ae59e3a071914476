// The minute backup's timer tick: save the project, then copy and thin.
#include "document/backup_tick.h"

#include <string>

#include "document/engine.h"
#include "document/project_file.h"
#include "io/key_value_file.h"

namespace varnex {

BackupOutcome RunBackupTick(Engine& engine) {
  BackupOutcome out;
  if (!engine.patternLoaded) return out;
  if (!BackupDue(engine.backup)) return out;
  out.due = true;

  out.saved = SaveProjectTelling(engine, SaveMoment::kBackup);

  SaveError copyError;
  if (!CopyAndThinBackups(engine.backup, engine.pattern.folder, engine.pattern.name,
                          ProjectPath(engine.pattern), out, &copyError)) {
    // A project that was not saved has already been told; a copy that fails on its own is told
    // once, on the canvas.
    if (out.saved && copyError.kind != SaveFailure::kNone &&
        engine.canvasNoteKind != int32_t(copyError.kind)) {
      engine.canvasNote = "The backup could not be written to \"" + out.backupFile.string() +
                          "\": " + copyError.reason + ".";
      engine.canvasNoteKind = int32_t(copyError.kind);
    }
  }
  return out;
}

}  // namespace varnex
