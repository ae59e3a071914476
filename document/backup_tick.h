// The minute backup as the session runs it on each tick of the window's 20 ms timer.
//
//   varnex::Engine engine;                  // engine.backup starts its interval at construction
//   ...                                     // every tick of the window's 20 ms timer:
//   varnex::RunBackupTick(engine);          // does nothing until a pattern is loaded and 60 s passed
#pragma once

#include "io/backup.h"

namespace varnex {

class Engine;

// One timer tick: when engine.patternLoaded and 60 s have passed since engine.backup's last
// backup, saves the project, copies it into the backup folder and thins that folder. Nothing is
// reported to the user. The thinning runs only after the new copy is in place, so a failing disk
// never leaves the folder emptier than it was.
BackupOutcome RunBackupTick(Engine& engine);

}  // namespace varnex
