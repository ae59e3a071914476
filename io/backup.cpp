// The minute backup: save, copy with a time stamp into the pattern's backup folder, thin.
#include "io/backup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "io/key_value_file.h"

namespace varnex {

namespace fs = std::filesystem;

namespace {

// Times the backups, writes a stamped copy of the project file and removes older copies by age.
// BackupDue is asked first and restarts the interval when it says yes; CopyAndThinBackups then
// does the file work. Both read time through the clock held in the BackupSchedule, so a caller can
// replace it. The naming functions and IsBackupFileName are two sides of one format and must
// change together, or copies are no longer recognised for thinning.
constexpr double kBackupIntervalSeconds = 60;
// Has to match the strftime format in BackupStamp character for character, 19 in all.
constexpr char kStampShape[] = "dddd-dd-dd_dd.dd.dd";   // d: a decimal digit
constexpr char kProjectSuffix[] = ".gpd";

int64_t SteadyMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// A pattern name that would lead out of its backup folder (or name none) gets no backup.
bool SafeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool ReadWhole(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

BackupClock BackupClock::System() {
  BackupClock c;
  c.readCounter = SteadyMicroseconds;
  // Must state the ticks per second of readCounter, here microseconds, because BackupDue scales by
  // it.
  c.counterFrequency = 1'000'000;
  c.calendarNow = [] { return std::time(nullptr); };
  c.creationTime = FileCreationTime;
  return c;
}

std::optional<std::time_t> FileCreationTime(const fs::path& path) {
  struct statx sx {};
  // The link itself is examined, not its target. The returned mask says which times the file
  // system supplied, so the creation time is used when present and the modification time
  // otherwise.
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0)
    return std::nullopt;
  if (sx.stx_mask & STATX_BTIME) return std::time_t(sx.stx_btime.tv_sec);
  if (sx.stx_mask & STATX_MTIME) return std::time_t(sx.stx_mtime.tv_sec);
  return std::nullopt;
}

std::string BackupStamp(std::time_t t) {
  std::tm local{};
  // On failure the stamp is empty and the copy is named just name plus suffix, a form
  // IsBackupFileName accepts.
  if (!::localtime_r(&t, &local)) return {};
  char buffer[128];
  const size_t n = std::strftime(buffer, sizeof buffer, "%F_%H.%M.%S", &local);
  return std::string(buffer, n);
}

fs::path BackupFolder(const std::string& folder, const std::string& name) {
  return fs::path(folder) / "backup" / name;
}

fs::path BackupFilePath(const std::string& folder, const std::string& name,
                        const std::string& stamp) {
  return BackupFolder(folder, name) / (name + stamp + kProjectSuffix);
}

bool IsBackupFileName(const std::string& fileName, const std::string& name) {
  const std::string suffix = kProjectSuffix;
  // Keeps prefix and suffix from sharing characters and the subtraction below from wrapping. For a
  // pattern named "a.gpd", the file "a.gpd" matches both ends but has 5 characters where 10 are
  // needed.
  if (fileName.size() < name.size() + suffix.size()) return false;
  if (fileName.compare(0, name.size(), name) != 0) return false;
  if (fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string stamp =
      fileName.substr(name.size(), fileName.size() - name.size() - suffix.size());
  if (stamp.empty()) return true;   // the copy made when the stamp could not be formatted
  const std::string shape = kStampShape;
  if (stamp.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(stamp[i])) != 0;
    if (shape[i] == 'd' ? !digit : stamp[i] != shape[i]) return false;
  }
  return true;
}

// Looks at the minutes past the last full hour of age. 179 s gives 2 and is kept, 180 s gives 3
// and is not; 3600 s gives 60 - 60 = 0 and is kept again. A negative age, from a file dated in the
// future, is kept.
bool KeepBackupOfAge(int64_t ageSeconds) {
  const int64_t minutes = ageSeconds / 60, hours = ageSeconds / 3600;
  return minutes - 60 * hours <= 2;
}

BackupSchedule::BackupSchedule(BackupClock c) { SetClock(std::move(c)); }

void BackupSchedule::SetClock(BackupClock c) {
  clock = std::move(c);
  // BackupDue divides by this, so zero or a negative frequency becomes 1.
  counterFrequency = clock.counterFrequency > 0 ? clock.counterFrequency : 1;
  // Counting starts now, so the first backup falls due one interval after the clock is set, not at
  // once.
  lastBackupTime = clock.readCounter ? clock.readCounter() : 0;
}

bool BackupDue(BackupSchedule& s) {
  if (!s.clock.readCounter) return false;
  const double toUs = 1e6 / double(s.counterFrequency);
  const double nowUs = double(s.clock.readCounter()) * toUs;
  const double lastUs = double(s.lastBackupTime) * toUs;
  if ((nowUs - lastUs) * 1e-6 < kBackupIntervalSeconds) return false;
  // Restarts the interval before any copying, so a failed copy is not retried until the next one
  // has passed. Of two calls in a row, only the first can return true.
  s.lastBackupTime = s.clock.readCounter();
  return true;
}

bool CopyAndThinBackups(const BackupSchedule& s, const std::string& folder, const std::string& name,
                        const fs::path& project, BackupOutcome& out, SaveError* copyError) {
  if (!SafeName(name)) return false;
  std::error_code ec;
  // create_directory makes one level at a time, hence parent first. Its errors are not checked
  // here, since a missing folder shows up as a failed copy.
  fs::create_directory(fs::path(folder) / "backup", ec);
  const fs::path backupFolder = BackupFolder(folder, name);
  fs::create_directory(backupFolder, ec);

  // One reading serves both the file name and the ages below.
  const std::time_t now = s.clock.calendarNow ? s.clock.calendarNow() : std::time(nullptr);
  out.backupFile = BackupFilePath(folder, name, BackupStamp(now));
  std::string bytes;
  out.copied = ReadWhole(project, bytes) && ReplaceFileAtomically(out.backupFile, bytes, copyError);
  // Without a fresh copy the old ones are all there is: keep them.
  if (!out.copied) return false;

  // An error while listing ends the loop quietly; the result is still true because the copy was
  // made.
  for (fs::directory_iterator it(backupFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (!IsBackupFileName(p.filename().string(), name)) continue;
    std::error_code typeError;
    // is_regular_file follows links, so links need their own test to be left alone.
    if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
    const std::optional<std::time_t> created =
        s.clock.creationTime ? s.clock.creationTime(p) : FileCreationTime(p);
    // A file of unknown age is kept.
    if (!created) continue;
    if (KeepBackupOfAge(int64_t(now) - int64_t(*created))) continue;
    std::error_code removeError;
    if (fs::remove(p, removeError)) ++out.deleted;
  }
  return true;
}

}  // namespace varnex
