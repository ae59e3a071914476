// The key/value document: look-up quirks, value parsing, number formatting, the on-disk form and
// the atomic save.
#include "io/key_value_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <functional>

#include <cmath>
#include <limits>
#include <optional>

#include "io/io_test_util.h"
#include "support/test_support.h"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using iotest::Wide;
using iotest::WideLines;

KeyValueFile FromLines(const std::vector<std::string>& lines) {
  KeyValueFile f;
  f.LoadBytes(WideLines(lines));
  return f;
}

TEST(KeyValueFile, LookUpFindsTheFirstOccurrenceAnywhere) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* key;
    bool found;
    const char* value;   // as GetString gives it
    int32_t asInt;
    float asFloat;
  };
  const Case cases[] = {
      {"a= inside alpha= wins when it comes first", {"alpha=90.000000", "a=1.000000"}, "a=", true,
       "90.000000", 90, 90.0f},
      {"own line first", {"a=1.000000", "alpha=90.000000"}, "a=", true, "1.000000", 1, 1.0f},
      {"trace 3's a inside theta", {"theta[3]=0.25", "a[3]=0.5"}, "a[3]=", true, "0.25", 0, 0.25f},
      {"connection 1 is not connection 11", {"Connection[11]=2,0,1", "Connection[1]=1,3,4"},
       "Connection[1]=", true, "1,3,4", 1, 1.0f},
      {"not anchored to the line start", {"xyzKey=5"}, "Key=", true, "5", 5, 5.0f},
      {"case-sensitive", {"acc_volt=30"}, "Acc_volt=", false, "", 0, 0.0f},
      {"absent", {"b=2"}, "c=", false, "", 0, 0.0f},
      {"value kept verbatim", {"MP_file= C:\\mp 1.bmp "}, "MP_file=", true, " C:\\mp 1.bmp ", 0,
       0.0f},
      {"empty value", {"k=", "z=3"}, "k=", true, "", 0, 0.0f},
      {"leading blank and trailing junk", {"n= -12x"}, "n=", true, " -12x", -12, -12.0f},
      {"letters", {"n=abc"}, "n=", true, "abc", 0, 0.0f},
      {"plus sign and exponent", {"n=+2.5e1"}, "n=", true, "+2.5e1", 2, 25.0f},
      {"int overflow saturates", {"n=99999999999", "m=-99999999999"}, "n=", true, "99999999999",
       std::numeric_limits<int32_t>::max(), 1e11f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyValueFile f = FromLines(c.lines);
    EXPECT_EQ(f.Has(c.key), c.found);
    std::string s = "unchanged";
    f.GetString(c.key, s);
    EXPECT_EQ(s, c.found ? c.value : "unchanged");
    EXPECT_EQ(f.GetInt(c.key), c.asInt);
    EXPECT_EQ(f.GetFloat(c.key), c.asFloat);
  }
  EXPECT_EQ(FromLines({"m=-99999999999"}).GetInt("m="), std::numeric_limits<int32_t>::min());
}

TEST(KeyValueFile, ProtectedValuesAreSkippedByLaterLookUps) {
  KeyValueFile f = FromLines({"MP_file=/data/a=3.5 alpha=80/mp.bmp", "a=1.000000", "alpha=90.000000"});
  EXPECT_EQ(f.GetFloat("a="), 3.5f);   // the plain rule: first occurrence anywhere
  f.ProtectValue("MP_file=");
  EXPECT_EQ(f.GetFloat("a="), 1.0f);
  EXPECT_EQ(f.GetFloat("alpha="), 90.0f);
  std::string s;
  f.GetString("MP_file=", s);
  EXPECT_EQ(s, "/data/a=3.5 alpha=80/mp.bmp");
  // A key found only inside a protected value is absent.
  KeyValueFile g = FromLines({"LAST_FOLDER=/x/DEBUG=1", "LAST_FILE=p"});
  g.ProtectValue("LAST_FOLDER=");
  EXPECT_FALSE(g.Has("DEBUG="));
  // Loading clears the marks.
  g.LoadBytes(WideLines({"LAST_FOLDER=/x/DEBUG=1"}));
  EXPECT_TRUE(g.Has("DEBUG="));
}

TEST(KeyValueFile, LastLineWithoutLineEndReadsEmpty) {
  KeyValueFile f;
  f.LoadBytes(Wide("a=1\r\nb=2"));
  EXPECT_EQ(f.GetInt("a="), 1);
  EXPECT_TRUE(f.Has("b="));
  EXPECT_EQ(f.GetInt("b="), 0);
  EXPECT_EQ(f.GetFloat("b="), 0.0f);
  // A lone CR or LF does not end a value.
  f.LoadBytes(Wide("c=4\nd=5\r\n"));
  EXPECT_EQ(f.GetInt("c="), 4);
  std::string s;
  f.GetString("c=", s);
  EXPECT_EQ(s, "4\nd=5");
}

// A file with bare LF line ends and no CR LF anywhere reads with LF as the line end; the shape of
// the text (cut at a NUL, last line open, odd byte) is reported for the readers to judge.
TEST(KeyValueFile, LfOnlyFilesAreReadAndTheTextShapeIsReported) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t a, b;
    bool lf, nul, open, odd;
  };
  const Case cases[] = {
      {"CR LF", Wide("a=1\r\nb=2\r\n"), 1, 2, false, false, false, false},
      {"LF only", Wide("a=1\nb=2\n"), 1, 2, true, false, false, false},
      {"LF only, last line open", Wide("a=1\nb=2"), 1, 0, true, false, true, false},
      {"mixed: CR LF rules, a lone LF belongs to the value", Wide("a=1\nb=2\r\n"), 1, 2, false,
       false, false, false},
      {"cut at a NUL", Wide("a=1\r\n") + std::string(2, '\0') + Wide("b=2\r\n"), 1, 0, false, true,
       false, false},
      {"odd byte", Wide("a=1\r\nb=2\r\n") + "x", 1, 2, false, false, false, true},
      {"no line end at all", Wide("a=1"), 0, 0, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyValueFile f;
    f.LoadBytes(c.bytes);
    EXPECT_EQ(f.GetInt("a="), c.a);
    EXPECT_EQ(f.GetInt("b="), c.b);
    EXPECT_EQ(f.textShape().lfLineEnds, c.lf);
    EXPECT_EQ(f.textShape().cutAtNul, c.nul);
    EXPECT_EQ(f.textShape().endsInsideLine, c.open);
    EXPECT_EQ(f.textShape().oddByte, c.odd);
  }
  KeyValueFile f;
  f.LoadBytes(Wide("MP_file=/x/mp.bmp\nAcc_volt=25\n"));
  std::string mp;
  f.GetString("MP_file=", mp);
  EXPECT_EQ(mp, "/x/mp.bmp");
}

// The index answers exactly what a plain search of the whole text answers: the first occurrence
// anywhere, even inside a longer key or a value, and the value up to the next line end.
TEST(KeyValueFile, IndexedLookUpsAgreeWithThePlainSearch) {
  auto plain = [](const std::u16string& text, const std::u16string& key)
      -> std::optional<std::u16string> {
    const size_t pos = text.find(key);
    if (pos == std::u16string::npos) return std::nullopt;
    // Bare LF ends lines only in a text without any CR LF.
    const bool lf = text.find(u"\r\n") == std::u16string::npos;
    const size_t end = text.find(lf ? u"\n" : u"\r\n", pos);
    if (end == std::u16string::npos || end < pos + key.size()) return std::u16string();
    return text.substr(pos + key.size(), end - pos - key.size());
  };
  const std::vector<std::string> keys = {
      "a=", "b=", "c=", "alpha=", "ha=", "=", "x=", "a[3]=", "theta[3]=", "a[13]=",
      "Connection[1]=", "Connection[11]=", "k=v=", "Nbr_of_lines=", "ta[3]="};
  // Pieces that build texts where keys hide in keys, values and odd places.
  const std::vector<std::string> pieces = {
      "alpha=90", "a=1", "theta[3]=0.25", "a[3]=0.5", "\r\n", "\n", "\r", "=", "x==y=",
      "Connection[11]=2,0,1", "Connection[1]=1,3,4", "k=v=w", "ta[13]=7", "Nbr_of_lines=4", "b=",
      "c=3", " ", "a"};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 400; ++round) {
    std::string ascii;
    const int count = 1 + int(next() % 14);
    for (int i = 0; i < count; ++i) ascii += pieces[next() % pieces.size()];
    KeyValueFile f;
    f.LoadBytes(Wide(ascii));
    for (const std::string& key : keys) {
      SCOPED_TRACE("text \"" + ascii + "\" key \"" + key + "\"");
      const auto expected = plain(f.readText(), Utf8ToUtf16(key));
      const auto got = f.Find(key);
      ASSERT_EQ(got.has_value(), expected.has_value());
      if (got) {
        EXPECT_EQ(std::u16string(*got), *expected);
      }
    }
  }
}

TEST(KeyValueFile, GetInt3FillsMissingNumbersFromTheLast) {
  struct Case {
    const char* value;
    int32_t a, b, c;
  };
  const Case cases[] = {
      {"2,0,1", 2, 0, 1}, {"3,5", 3, 5, 5},     {"7", 7, 7, 7},
      {"", 0, 0, 0},      {"1,2,3,4", 1, 2, 3}, {" 4 , -5 ,x", 4, -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    KeyValueFile f = FromLines({std::string("k=") + c.value});
    int32_t a = -9, b = -9, d = -9;
    EXPECT_TRUE(f.GetInt3("k=", a, b, d));
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
    EXPECT_EQ(d, c.c);
  }
  KeyValueFile f = FromLines({"k=1,2,3"});
  int32_t a = 11, b = 12, c = 13;
  EXPECT_FALSE(f.GetInt3("q=", a, b, c));
  EXPECT_EQ(a, 11);
  EXPECT_EQ(b, 12);
  EXPECT_EQ(c, 13);
}

TEST(KeyValueFile, PutFormatsLikeTheCLibrary) {
  struct Case {
    const char* name;
    float value;
    const char* text;
  };
  const Case cases[] = {
      {"one third", 1.0f / 3.0f, "0.333333"},
      {"ten million", 1e7f, "10000000.000000"},
      {"half", 0.5f, "0.500000"},
      {"twenty", 20.0f, "20.000000"},
      {"tiny negative", -1e-9f, "-0.000000"},
      {"rounds at the sixth decimal", 0.0000016f, "0.000002"},
      {"negative", -2.25f, "-2.250000"},
      {"largest float", std::numeric_limits<float>::max(),
       "340282346638528859811704183484516925440.000000"},
      {"infinity", std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyValueFile f;
    f.PutFloat("v=", c.value);
    EXPECT_EQ(f.OutputBytes(), Wide(std::string("v=") + c.text + "\r\n"));
  }
  KeyValueFile f;
  f.PutInt("i=", -42);
  f.PutInt("j=", std::numeric_limits<int32_t>::min());
  f.PutString("Software version=1.2.0", "");
  EXPECT_EQ(f.OutputBytes(), Wide("i=-42\r\nj=-2147483648\r\nSoftware version=1.2.0\r\n"));
}

TEST(KeyValueFile, LoadReadsLittleEndianUnitsWithoutTerminatorOrBom) {
  // Odd length: the last byte is ignored.
  KeyValueFile f;
  f.LoadBytes(Wide("a=5\r\n") + "x");
  EXPECT_EQ(f.readText(), u"a=5\r\n");
  // A NUL unit ends the text.
  f.LoadBytes(Wide("a=5\r\n") + std::string("\0\0", 2) + Wide("b=6\r\n"));
  EXPECT_FALSE(f.Has("b="));
  EXPECT_EQ(f.GetInt("a="), 5);
  // A byte-order mark is part of the first line, and keys are still found.
  f.LoadBytes(std::string("\xFF\xFE", 2) + Wide("a=5\r\n"));
  EXPECT_EQ(f.GetInt("a="), 5);
  // Units above 0xFF are read little-endian.
  f.LoadBytes(std::string("\xAC\x20", 2));
  EXPECT_EQ(f.readText(), u"\u20AC");
  // Text in an 8-bit encoding finds no key.
  f.LoadBytes("Nbr_of_lines=4\r\nAcc_volt=20.000000\r\n");
  EXPECT_FALSE(f.Has("Nbr_of_lines="));
  EXPECT_EQ(f.GetInt("Nbr_of_lines="), 0);
}

TEST(KeyValueFile, LoadEmptiesBothTextsAndReportsWhatHappened) {
  const fs::path dir = testsupport::ScratchDir();
  KeyValueFile f;
  f.PutInt("x=", 1);
  iotest::WriteBytes(dir / "a.ini", Wide("k=1\r\n"));
  EXPECT_TRUE(f.Load(dir / "a.ini"));
  EXPECT_EQ(f.lastLoadStatus(), KeyValueFile::LoadStatus::kLoaded);
  EXPECT_TRUE(f.outputText().empty());
  EXPECT_EQ(f.GetInt("k="), 1);

  EXPECT_FALSE(f.Load(dir / "missing.ini"));
  EXPECT_EQ(f.lastLoadStatus(), KeyValueFile::LoadStatus::kMissing);
  EXPECT_TRUE(f.readText().empty());
  EXPECT_FALSE(f.Has("k="));

  EXPECT_FALSE(f.Load(dir / "a.ini" / "below-a-file"));
  EXPECT_EQ(f.lastLoadStatus(), KeyValueFile::LoadStatus::kMissing);

  fs::create_directory(dir / "folder.ini");
  EXPECT_FALSE(f.Load(dir / "folder.ini"));
  EXPECT_EQ(f.lastLoadStatus(), KeyValueFile::LoadStatus::kUnreadable);

  iotest::WriteBytes(dir / "empty.ini", "");
  EXPECT_TRUE(f.Load(dir / "empty.ini"));
  EXPECT_TRUE(f.readText().empty());
}

TEST(KeyValueFile, TextOutsideAsciiSurvivesTheRoundTrip) {
  const std::string texts[] = {"/home/anna/Müller/Körner", "粒界/パターン", "emoji \xF0\x9F\x94\xAC",
                               ""};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    KeyValueFile out;
    out.PutString("LAST_FOLDER=", t);
    KeyValueFile in;
    in.LoadBytes(out.OutputBytes());
    std::string back = "x";
    in.GetString("LAST_FOLDER=", back);
    EXPECT_EQ(back, t);
  }
  // U+00FC is one UTF-16 unit 0x00FC; U+1F52C a surrogate pair.
  KeyValueFile f;
  f.PutString("", "\xC3\xBC\xF0\x9F\x94\xAC");
  EXPECT_EQ(f.OutputBytes(), std::string("\xFC\x00\x3D\xD8\x2C\xDD\r\0\n\0", 10));
  // Malformed UTF-8 and lone surrogates become U+FFFD rather than failing.
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");   // overlong "/"
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(KeyValueFile, SaveWritesExactlyTheOutputAndKeepsIt) {
  const fs::path dir = testsupport::ScratchDir();
  KeyValueFile f;
  f.PutString("A=", "b");
  f.PutInt("N=", 3);
  ASSERT_TRUE(f.Save(dir / "x.ini"));
  EXPECT_EQ(iotest::ReadBytes(dir / "x.ini"), std::string("A\0=\0b\0\r\0\n\0N\0=\0" "3\0\r\0\n\0", 20));
  // Save does not empty the output; a second save replaces the whole file.
  f.PutInt("M=", 4);
  ASSERT_TRUE(f.Save(dir / "x.ini"));
  EXPECT_EQ(iotest::ReadBytes(dir / "x.ini"), Wide("A=b\r\nN=3\r\nM=4\r\n"));
  // No temporary sibling is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(KeyValueFile, SaveReplacesAtomicallyAndKeepsTheOldFileOnFailure) {
  const fs::path dir = testsupport::ScratchDir();
  const std::string old = Wide("old=1\r\n");
  KeyValueFile f;
  f.PutString("new=", "2");

  // Permissions of an existing file are kept by the replacement.
  iotest::WriteBytes(dir / "keep.ini", old);
  fs::permissions(dir / "keep.ini", fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read);
  ASSERT_TRUE(f.Save(dir / "keep.ini"));
  EXPECT_EQ(fs::status(dir / "keep.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A symbolic link stays a link; the file it names is replaced.
  iotest::WriteBytes(dir / "target.ini", old);
  fs::create_symlink("target.ini", dir / "link.ini");
  ASSERT_TRUE(f.Save(dir / "link.ini"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
  EXPECT_EQ(iotest::ReadBytes(dir / "target.ini"), Wide("new=2\r\n"));

  // Failures: the parent is a file, the folder does not exist, the name is a folder.
  iotest::WriteBytes(dir / "plain", old);
  EXPECT_FALSE(f.Save(dir / "plain" / "x.ini"));
  EXPECT_EQ(iotest::ReadBytes(dir / "plain"), old);
  EXPECT_FALSE(f.Save(dir / "no-such-folder" / "x.ini"));
  fs::create_directories(dir / "taken.ini" / "inside");
  EXPECT_FALSE(f.Save(dir / "taken.ini"));
  EXPECT_TRUE(fs::is_directory(dir / "taken.ini" / "inside"));

  // A folder that refuses new files while the file itself may be written: the file is
  // rewritten in place, and nothing is left behind.
  fs::create_directory(dir / "locked");
  iotest::WriteBytes(dir / "locked" / "s.ini", Wide("old=1\r\nlonger than the new text=1\r\n"));
  {
    iotest::LockedFolder lock(dir / "locked");
    if (!lock.ok()) GTEST_SKIP() << "cannot make a folder refuse writes here";
    SaveError error;
    EXPECT_TRUE(f.Save(dir / "locked" / "s.ini", &error)) << error.reason;
    // Without an existing file there is nothing to write in place.
    EXPECT_FALSE(f.Save(dir / "locked" / "new.ini", &error));
    EXPECT_EQ(error.kind, SaveFailure::kFolderNotWritable);
  }
  EXPECT_EQ(iotest::ReadBytes(dir / "locked" / "s.ini"), Wide("new=2\r\n"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "locked"), fs::directory_iterator()), 1);
}

// Each failure is named by its kind, and the file on disk is the old one, whole.
TEST(KeyValueFile, FailedSavesNameTheirCauseAndKeepTheOldFile) {
  const fs::path dir = testsupport::ScratchDir();
  const std::string old = Wide("old=1\r\n");
  KeyValueFile f;
  for (int i = 0; i < 100; ++i) f.PutInt("n=", i);

  struct Case {
    const char* name;
    std::function<fs::path()> prepare;   // returns the path to save to
    SaveFailure kind;
  };
  const Case cases[] = {
      {"write-protected file (mode 0444)",
       [&] {
         iotest::WriteBytes(dir / "ro.ini", old);
         fs::permissions(dir / "ro.ini", fs::perms::owner_read | fs::perms::group_read |
                                             fs::perms::others_read);
         return dir / "ro.ini";
       },
       SaveFailure::kWriteProtected},
      {"folder deleted", [&] { return dir / "gone" / "x.ini"; }, SaveFailure::kFolderMissing},
      {"a FIFO under the name",
       [&] {
         ::mkfifo((dir / "fifo.ini").c_str(), 0644);
         return dir / "fifo.ini";
       },
       SaveFailure::kNotAFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = c.prepare();
    SaveError error;
    EXPECT_FALSE(f.Save(path, &error));
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_FALSE(error.reason.empty());
  }
  EXPECT_EQ(iotest::ReadBytes(dir / "ro.ini"), old);
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.ini"));
}

// A write that stops half-way (here at the file-size limit, as a full disk stops it) leaves the
// old file whole, both through the temporary sibling and through the in-place rewrite.
TEST(KeyValueFile, WriteStoppedHalfWayLeavesTheOldFile) {
  const fs::path dir = testsupport::ScratchDir();
  const std::string old = Wide("old=1\r\n");
  KeyValueFile f;
  for (int i = 0; i < 200; ++i) f.PutInt("value=", i);
  ASSERT_GT(f.OutputBytes().size(), 2000u);
  iotest::WriteBytes(dir / "a.ini", old);
  fs::create_directory(dir / "locked");
  iotest::WriteBytes(dir / "locked" / "b.ini", old);

  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  SaveError atomic, inPlace;
  const bool atomicSaved = f.Save(dir / "a.ini", &atomic);
  bool inPlaceSaved = true, locked = false;
  {
    iotest::LockedFolder lock(dir / "locked");
    locked = lock.ok();
    if (locked) inPlaceSaved = f.Save(dir / "locked" / "b.ini", &inPlace);
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);

  EXPECT_FALSE(atomicSaved);
  EXPECT_EQ(atomic.kind, SaveFailure::kOther);
  EXPECT_EQ(atomic.error, EFBIG);
  EXPECT_EQ(iotest::ReadBytes(dir / "a.ini"), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  if (locked) {
    EXPECT_FALSE(inPlaceSaved);
    EXPECT_EQ(inPlace.error, EFBIG);
    EXPECT_EQ(iotest::ReadBytes(dir / "locked" / "b.ini"), old);
  }
}

// Interrupted saves leave ".NAME.tmp-XXXXXX" siblings; the next save of NAME removes those older
// than a minute and leaves younger ones (a save in progress) and other files alone.
TEST(KeyValueFile, SaveRemovesStaleTemporarySiblings) {
  const fs::path dir = testsupport::ScratchDir();
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const char* name : {".p.gpd.tmp-AbC123", ".p.gpd.tmp-zzzzzz", ".p.gpd.tmp-young1",
                           ".q.gpd.tmp-Other1", ".p.gpd.tmp-toolong1"}) {
    iotest::WriteBytes(dir / name, "x");
    if (std::string(name) != ".p.gpd.tmp-young1") fs::last_write_time(dir / name, old);
  }
  KeyValueFile f;
  f.PutInt("n=", 1);
  ASSERT_TRUE(f.Save(dir / "p.gpd"));
  EXPECT_FALSE(fs::exists(dir / ".p.gpd.tmp-AbC123"));
  EXPECT_FALSE(fs::exists(dir / ".p.gpd.tmp-zzzzzz"));
  EXPECT_TRUE(fs::exists(dir / ".p.gpd.tmp-young1"));
  EXPECT_TRUE(fs::exists(dir / ".q.gpd.tmp-Other1"));
  EXPECT_TRUE(fs::exists(dir / ".p.gpd.tmp-toolong1"));
}

}  // namespace
}  // namespace varnex
