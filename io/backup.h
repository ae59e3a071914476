// The minute backup of the project: while a pattern is loaded, every 60 seconds the project is
// saved and copied to folder/backup/name/name<stamp>.gpd, and the older copies are thinned.
//
// The session's timer tick that drives it is RunBackupTick (document/backup_tick.h).
//
// The clocks come in through BackupClock so that tests can step time instead of waiting.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace varnex {

struct SaveError;

// The interval counter (steady_clock in microsecond ticks in the program), the calendar time for
// the stamp and the ages, and the creation time of a file (statx birth time where the file
// system records it, else the modification time).
struct BackupClock {
  std::function<int64_t()> readCounter;
  int64_t counterFrequency = 1'000'000;   // counter ticks per second
  std::function<std::time_t()> calendarNow;
  std::function<std::optional<std::time_t>(const std::filesystem::path&)> creationTime;

  static BackupClock System();
};

// The creation time of path in calendar seconds; nothing when it cannot be read.
std::optional<std::time_t> FileCreationTime(const std::filesystem::path& path);

// "%F_%H.%M.%S" of t in local time (2025-03-03_14.05.09); empty when it cannot be formatted.
std::string BackupStamp(std::time_t t);

// folder/backup/name and, in it, name + stamp + ".gpd".
std::filesystem::path BackupFolder(const std::string& folder, const std::string& name);
std::filesystem::path BackupFilePath(const std::string& folder, const std::string& name,
                                     const std::string& stamp);

// True for the names this module writes for pattern `name`: name + ".gpd" or
// name + "dddd-dd-dd_dd.dd.dd" + ".gpd". Only these are ever thinned.
bool IsBackupFileName(const std::string& fileName, const std::string& name);

// The thinning rule: a copy of age seconds is kept when its age in whole minutes modulo 60 is 0,
// 1 or 2 (so the last three minutes' copies, and for a moment those an exact number of hours old).
bool KeepBackupOfAge(int64_t ageSeconds);

// What one tick did.
struct BackupOutcome {
  bool due = false;        // a pattern was loaded and the interval had passed
  bool saved = false;      // SaveProject wrote the project file
  bool copied = false;     // the copy is in the backup folder
  std::filesystem::path backupFile;
  int deleted = 0;         // old copies removed by the thinning
};

class BackupSchedule {
 public:
  explicit BackupSchedule(BackupClock clock = BackupClock::System());

  // Replaces the clocks and restarts the interval from the new counter's present reading.
  void SetClock(BackupClock clock);

  BackupClock clock;
  int64_t counterFrequency = 0;   // copied from the clock at construction
  int64_t lastBackupTime = 0;     // counter reading of the last backup (or of the construction)
};

// Whether the schedule's 60 s have passed since its last backup; when they have, the interval
// restarts from now.
bool BackupDue(BackupSchedule& schedule);

// Copies `project` with the schedule's time stamp into the pattern's backup folder and, once the
// copy is in place, thins that folder (so a failing disk never leaves it emptier than it was).
// Fills out.backupFile, out.copied and out.deleted; false when nothing was copied, with
// `copyError` saying why the copy could not be written.
bool CopyAndThinBackups(const BackupSchedule& schedule, const std::string& folder,
                        const std::string& name, const std::filesystem::path& project,
                        BackupOutcome& out, SaveError* copyError);

}  // namespace varnex
