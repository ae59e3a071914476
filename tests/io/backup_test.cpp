// The minute backup: when it is due, where the copy goes and how it is named, which old copies
// the thinning removes and which files it never touches. Time is stepped through a fake clock.
#include "io/backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "io/io_test_util.h"
#include "document/project_file.h"
#include "document/backup_tick.h"
#include "document/engine.h"
#include "support/test_support.h"

namespace varnex {
namespace {

namespace fs = std::filesystem;

// Counter in microseconds, calendar seconds, and creation times: files the test places get
// theirs explicitly; a copy the backup makes is created at the calendar time of the tick that
// first looks at it (the thinning runs in the same tick as the copy).
struct FakeClock {
  int64_t counterUs = 5'000'000;
  std::time_t calendar = 1'741'010'709;   // early March 2025
  std::map<fs::path, std::time_t> created;

  BackupClock Clock() {
    BackupClock c;
    c.readCounter = [this] { return counterUs; };
    c.counterFrequency = 1'000'000;
    c.calendarNow = [this] { return calendar; };
    c.creationTime = [this](const fs::path& p) -> std::optional<std::time_t> {
      auto it = created.find(p);
      if (it == created.end()) it = created.emplace(p, calendar).first;
      return it->second;
    };
    return c;
  }
  void Advance(double seconds) {
    counterUs += int64_t(seconds * 1e6);
    calendar += std::time_t(seconds);
  }
};

struct BackupFixture : ::testing::Test {
  fs::path dir = testsupport::ScratchDir();
  FakeClock fake;
  Engine engine;

  void SetUp() override { engine.backup.SetClock(fake.Clock()); }
  void Load(const fs::path& folder, const std::string& name) {
    engine.pattern = {folder.string(), name, "tif"};
    engine.patternLoaded = 1;
  }
  std::set<std::string> Names(const fs::path& folder) const {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename());
    return out;
  }
};

TEST(BackupNames, StampAndPathFollowTheLocalTime) {
  std::tm t{};
  t.tm_year = 2025 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 3;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  EXPECT_EQ(BackupStamp(when), "2025-03-03_14.05.09");
  const fs::path p = BackupFilePath("/data/scans", "scan1", BackupStamp(when));
  EXPECT_EQ(p, fs::path("/data/scans/backup/scan1/scan12025-03-03_14.05.09.gpd"));
  EXPECT_EQ(BackupFolder("/data/scans", "scan1"), fs::path("/data/scans/backup/scan1"));
}

TEST(BackupNames, OnlyStampedCopiesOfThePatternCount) {
  const struct {
    const char* file;
    bool backup;
  } cases[] = {
      {"scan12025-03-03_14.05.09.gpd", true},
      {"scan1.gpd", true},                      // the copy of a stamp that failed to format
      {"scan12025-03-03_14.05.09.gpd.bak", false},
      {"scan1_notes.txt", false},
      {"scan1 important.gpd", false},
      {"scan12025-03-03_14-05-09.gpd", false},
      {"scan12025-03-0x_14.05.09.gpd", false},
      {"other2025-03-03_14.05.09.gpd", false},
      {"scan.gpd", false},
      {".scan12025-03-03_14.05.09.gpd.tmp-ab12cd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(IsBackupFileName(c.file, "scan1"), c.backup);
  }
}

TEST(BackupNames, ThinningKeepsTheFirstThreeMinutesOfEachHour) {
  const struct {
    int64_t age;
    bool kept;
  } cases[] = {
      // age [s]        kept
      {0, true},
      {59, true},
      {179, true},
      {180, false},
      {3599, false},
      {3600, true},
      {62 * 60, true},
      {62 * 60 + 59, true},
      {63 * 60, false},
      {2 * 3600 + 120, true},
      {2 * 3600 + 180, false},
      {-30, true},            // created "in the future" after a clock change: kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    EXPECT_EQ(KeepBackupOfAge(c.age), c.kept);
  }
}

TEST_F(BackupFixture, WithoutAPatternNothingIsWrittenHoweverLongItRuns) {
  for (int i = 0; i < 50; ++i) {
    fake.Advance(3600);
    EXPECT_FALSE(RunBackupTick(engine).due);
  }
  EXPECT_TRUE(Names(dir).empty());
  EXPECT_EQ(engine.backup.lastBackupTime, 5'000'000);   // the reading of construction
}

TEST_F(BackupFixture, FirstCopySixtySecondsAfterStartHoldsTheSavedProject) {
  Load(dir, "scan1");
  engine.accVolt = 17.5f;
  fake.Advance(59.999);
  EXPECT_FALSE(RunBackupTick(engine).due);
  EXPECT_TRUE(Names(dir).empty());

  fake.counterUs += 1000;
  const BackupOutcome r = RunBackupTick(engine);
  ASSERT_TRUE(r.due);
  EXPECT_TRUE(r.saved);
  ASSERT_TRUE(r.copied);
  const fs::path expected = dir / "backup" / "scan1" / ("scan1" + BackupStamp(fake.calendar) + ".gpd");
  EXPECT_EQ(r.backupFile, expected);
  const std::string project = iotest::ReadBytes(dir / "scan1.gpd");
  EXPECT_NE(project.find(iotest::Wide("Acc_volt=17.500000")), std::string::npos);
  EXPECT_EQ(iotest::ReadBytes(expected), project);
  EXPECT_EQ(Names(dir / "backup" / "scan1"), std::set<std::string>{expected.filename()});
}

TEST_F(BackupFixture, PatternOpenedLateIsCopiedAtOnceThenEveryMinuteUnchanged) {
  fake.Advance(300);
  EXPECT_FALSE(RunBackupTick(engine).due);
  Load(dir, "scan1");
  const BackupOutcome first = RunBackupTick(engine);
  ASSERT_TRUE(first.copied);
  fake.Advance(59);
  EXPECT_FALSE(RunBackupTick(engine).due);
  fake.Advance(1);
  const BackupOutcome second = RunBackupTick(engine);
  ASSERT_TRUE(second.copied);
  EXPECT_NE(second.backupFile, first.backupFile);
  // Nothing was edited, and the copy is made all the same.
  EXPECT_EQ(iotest::ReadBytes(second.backupFile), iotest::ReadBytes(first.backupFile));
  fake.Advance(60);
  EXPECT_TRUE(RunBackupTick(engine).copied);
  EXPECT_EQ(Names(dir / "backup" / "scan1").size(), 3u);
}

TEST_F(BackupFixture, ALongSessionLeavesTheLastThreeCopies) {
  Load(dir, "scan1");
  for (int i = 0; i < 10; ++i) {
    fake.Advance(60);
    ASSERT_TRUE(RunBackupTick(engine).copied);
  }
  const std::set<std::string> names = Names(dir / "backup" / "scan1");
  std::set<std::string> expected;
  for (int back : {0, 1, 2})
    expected.insert("scan1" + BackupStamp(fake.calendar - 60 * back) + ".gpd");
  EXPECT_EQ(names, expected);
}

TEST_F(BackupFixture, SameNameInTwoFoldersGoesToTwoBackupFolders) {
  const fs::path a = dir / "a", b = dir / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  Load(a, "scan1");
  fake.Advance(60);
  const BackupOutcome ra = RunBackupTick(engine);
  Load(b, "scan1");
  fake.Advance(60);
  const BackupOutcome rb = RunBackupTick(engine);
  ASSERT_TRUE(ra.copied);
  ASSERT_TRUE(rb.copied);
  EXPECT_EQ(ra.backupFile.parent_path(), a / "backup" / "scan1");
  EXPECT_EQ(rb.backupFile.parent_path(), b / "backup" / "scan1");
  EXPECT_TRUE(fs::exists(ra.backupFile));
}

TEST_F(BackupFixture, CopiesSixtyTwoMinutesOldSurviveSixtyThreeDoNot) {
  const fs::path folder = dir / "backup" / "scan1";
  fs::create_directories(folder);
  fake.Advance(60);
  const struct {
    const char* file;
    int64_t ageSeconds;
    bool kept;
  } cases[] = {
      {"scan12025-03-03_13.03.09.gpd", 62 * 60, true},
      {"scan12025-03-03_13.02.09.gpd", 63 * 60, false},
      {"scan12025-03-03_14.00.09.gpd", 5 * 60, false},
      {"scan1.gpd", 30 * 60, false},
      // Not copies of this pattern: never removed, whatever their age.
      {"other2025-03-03_10.00.00.gpd", 63 * 60, true},
      {"scan1_notes.txt", 63 * 60, true},
      {"scan1 before the rework.gpd", 63 * 60, true},
  };
  for (const auto& c : cases) {
    iotest::WriteBytes(folder / c.file, "old");
    fake.created[folder / c.file] = fake.calendar - c.ageSeconds;
  }
  fs::create_directory(folder / "scan12025-03-01_09.00.00.gpd");   // a folder, not a copy
  fake.created[folder / "scan12025-03-01_09.00.00.gpd"] = fake.calendar - 63 * 60;

  Load(dir, "scan1");
  const BackupOutcome r = RunBackupTick(engine);
  ASSERT_TRUE(r.copied);
  const std::set<std::string> names = Names(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(names.count(c.file), c.kept ? 1u : 0u);
  }
  EXPECT_EQ(names.count(r.backupFile.filename()), 1u);
  EXPECT_EQ(names.count("scan12025-03-01_09.00.00.gpd"), 1u);
  EXPECT_EQ(r.deleted, 3);
}

TEST_F(BackupFixture, AFailedCopyLeavesTheOldCopiesInPlace) {
  const fs::path folder = dir / "backup" / "scan1";
  fs::create_directories(folder);
  const std::string old = "scan12025-03-03_13.00.00.gpd";
  iotest::WriteBytes(folder / old, "older project");
  fake.created[folder / old] = fake.calendar - 10 * 60;
  Load(dir, "scan1");
  fake.Advance(60);
  // A folder where this minute's copy should go: the copy cannot replace it.
  fs::create_directory(BackupFilePath(dir.string(), "scan1", BackupStamp(fake.calendar)));
  const BackupOutcome r = RunBackupTick(engine);
  EXPECT_TRUE(r.due);
  EXPECT_TRUE(r.saved);
  EXPECT_FALSE(r.copied);
  EXPECT_EQ(r.deleted, 0);
  EXPECT_EQ(iotest::ReadBytes(folder / old), "older project");
  // The interval restarts: the next attempt is a minute later, not on every tick.
  EXPECT_FALSE(RunBackupTick(engine).due);
}

TEST_F(BackupFixture, NamesThatLeaveTheBackupFolderGetNoCopy) {
  fake.Advance(60);
  for (const char* name : {"..", "."}) {
    SCOPED_TRACE(name);
    Load(dir, name);
    fake.Advance(60);
    const BackupOutcome r = RunBackupTick(engine);
    EXPECT_TRUE(r.due);
    EXPECT_FALSE(r.copied);
    EXPECT_FALSE(fs::exists(dir / "backup"));
  }
}

TEST(FileCreationTime, ReadsAFreshFileAndRefusesAMissingOne) {
  const fs::path dir = testsupport::ScratchDir();
  const std::time_t before = std::time(nullptr);
  iotest::WriteBytes(dir / "f.gpd", "x");
  const std::time_t after = std::time(nullptr);
  const std::optional<std::time_t> t = FileCreationTime(dir / "f.gpd");
  ASSERT_TRUE(t.has_value());
  // File systems stamp with their own coarse clock: allow a second either side.
  EXPECT_GE(*t, before - 1);
  EXPECT_LE(*t, after + 1);
  EXPECT_FALSE(FileCreationTime(dir / "missing.gpd").has_value());
}

// A project that cannot be saved stops the backups, and the canvas says why: once for a lasting
// failure (the note is not rewritten every minute), and the note goes when saving works again.
TEST_F(BackupFixture, FailedSavesAreToldOnTheCanvasOnce) {
  Load(dir, "p");
  engine.model.traceCount = 1;
  engine.model.traces[0] = {0.5f, 0.5f, 1, 0};
  iotest::WriteBytes(dir / "p.gpd", "old");
  fs::permissions(dir / "p.gpd", fs::perms::owner_read | fs::perms::group_read);
  fake.Advance(61);
  BackupOutcome out = RunBackupTick(engine);
  EXPECT_TRUE(out.due);
  EXPECT_FALSE(out.saved);
  EXPECT_EQ(engine.canvasNote, "The project could not be saved to \"" + (dir / "p.gpd").string() +
                                   "\": the file is write-protected. No backup is made.");
  EXPECT_EQ(iotest::ReadBytes(dir / "p.gpd"), "old");
  // The note is left as it is while the same failure lasts.
  engine.canvasNote += " (seen)";
  fake.Advance(61);
  RunBackupTick(engine);
  EXPECT_NE(engine.canvasNote.find("(seen)"), std::string::npos);
  // Writable again: saved, copied, and the note is gone.
  fs::permissions(dir / "p.gpd", fs::perms::owner_read | fs::perms::owner_write);
  fake.Advance(61);
  out = RunBackupTick(engine);
  EXPECT_TRUE(out.saved);
  EXPECT_TRUE(out.copied);
  EXPECT_EQ(engine.canvasNote, "");
}

}  // namespace
}  // namespace varnex
