// UTF-16 key/value text documents: the project file and the two settings files.
//
// On disk: UTF-16 little-endian, no byte-order mark, no terminating NUL, each line key + value +
// CR LF, the key including its "=". A look-up searches the whole read text for the first
// occurrence of the key's characters anywhere (not anchored to a line start), so a short key also
// matches inside a longer one ("a=" inside "alpha="): writers order their lines so that every
// key's own line comes first. The value runs to the first CR LF at or after the key's start; a
// last line without CR LF reads as empty. A file that holds no CR LF at all but bare LF line ends
// (edited on a system that writes those) is read with LF as the line end.
//
// Look-ups go through an index built once per load, so a large file costs one pass, not one pass
// per key: every key that ends with "=" and holds no other "=" and no line break is answered from
// the index with exactly the first-occurrence rule above.
//
// Keys and string values cross this interface as UTF-8 and are stored as UTF-16.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnex {

// UTF-8 <-> UTF-16 conversion; malformed sequences and lone surrogates become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Why a file could not be written. One kind per cause the user can act on.
enum class SaveFailure {
  kNone,
  kFolderMissing,       // the folder does not exist (any more)
  kFolderNotWritable,   // no new file can be made in the folder
  kWriteProtected,      // the file itself is write-protected: it is left alone
  kDiskFull,            // no space (or quota) left
  kNotAFile,            // the name belongs to a folder, a pipe or a device
  kOther,               // any other error of the system
};

struct SaveError {
  SaveFailure kind = SaveFailure::kNone;
  int error = 0;           // errno of the failing call
  std::string reason;      // a few words for the user ("the disk is full")
};

// The reason in words for a failure kind and errno.
std::string SaveFailureText(SaveFailure kind, int error);

class KeyValueFile {
 public:
  enum class LoadStatus { kNone, kLoaded, kMissing, kUnreadable };

  // What the read text looked like as a whole: what the look-ups cannot tell.
  struct TextShape {
    bool cutAtNul = false;          // a NUL unit ended the text before the end of the file
    bool lfLineEnds = false;        // no CR LF, bare LF line ends (read as line ends)
    bool endsInsideLine = false;    // the text does not end with a line end
    bool oddByte = false;           // the file had an odd number of bytes
  };

  // Keys longer than this are looked up by a plain search instead of the index.
  static constexpr size_t kMaxIndexedKey = 64;

  // Files larger than this are refused by Load (kUnreadable): no document of ours comes close.
  static constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

  // Empties both texts, then reads the file whole. False when it is missing or cannot be read.
  bool Load(const std::filesystem::path& path);
  // The same from bytes in memory: floor(n / 2) little-endian units, cut at the first NUL.
  void LoadBytes(std::string_view bytes);
  LoadStatus lastLoadStatus() const { return status_; }
  const TextShape& textShape() const { return shape_; }

  // The value text of the first occurrence of key, or nothing when the key is absent.
  std::optional<std::u16string_view> Find(std::string_view key) const;
  bool Has(std::string_view key) const { return Find(key).has_value(); }

  // Marks the value of key, as found now, as free text: later look-ups skip occurrences that
  // start inside it, so a path that happens to contain "a=" cannot stand in for the "a=" line
  // that follows it. Load clears the marks.
  void ProtectValue(std::string_view key);

  // Decimal integer after optional blanks and sign; 0 when absent or without digits. Values
  // beyond 32 bits saturate at the int32 limits.
  int32_t GetInt(std::string_view key) const;
  // strtod's reading of the value, rounded to float; 0 when absent or not a number.
  float GetFloat(std::string_view key) const;
  // Replaces value with the value text; leaves it unchanged when the key is absent.
  void GetString(std::string_view key, std::string& value) const;
  // Up to three comma-separated integers: "2,0,1" -> 2,0,1; "3,5" -> 3,5,5; "7" -> 7,7,7.
  // False and the three unchanged when the key is absent.
  bool GetInt3(std::string_view key, int32_t& first, int32_t& second, int32_t& third) const;

  void PutString(std::string_view key, std::string_view text);
  void PutInt(std::string_view key, int32_t value);
  void PutFloat(std::string_view key, float value);   // "%.6f" of the value widened to double
  void ClearOutput() { output_.clear(); }

  // Replaces the file at path with the output text in one piece: the bytes go to a sibling
  // temporary file, which is flushed to disk and then renamed over the target, so a failure at
  // any point leaves the previous file as it was. False when the file could not be written.
  // The output text is kept.
  bool Save(const std::filesystem::path& path, SaveError* error = nullptr) const;

  const std::u16string& readText() const { return read_; }
  const std::u16string& outputText() const { return output_; }
  // The output text as the bytes Save writes.
  std::string OutputBytes() const;

  // Parsing rules of the getters, on a value text.
  static int32_t ParseInt(std::u16string_view value);
  static float ParseFloat(std::u16string_view value);
  // True when the value text starts (after blanks) with something the getters read as a number:
  // digits, a decimal point with digits, or strtod's "nan" / "inf".
  static bool HoldsNumber(std::u16string_view value);

 private:
  std::u16string read_;
  std::u16string output_;
  std::vector<std::pair<size_t, size_t>> protected_;   // [begin, end) in read_
  LoadStatus status_ = LoadStatus::kNone;
  TextShape shape_;

  // The index: every run of text that ends at an "=" and holds no other "=" and no line break
  // (cut to its last kMaxIndexedKey units), sorted by its characters read backwards, so the runs
  // that end with a given key are neighbours; minEnd_ answers the earliest "=" among them.
  struct Run {
    uint32_t begin, length;   // units [begin, begin + length) of the read text, the last one "="
  };
  void BuildIndex();
  uint32_t UnitFromEnd(const Run& r, size_t d) const;
  void SortRunsBackwards(Run* runs, size_t n, size_t d) const;
  std::optional<size_t> IndexedFind(std::u16string_view key) const;
  std::vector<Run> runs_;
  std::vector<uint32_t> minEnd_;    // segment tree over runs_[i].end, leaves at runs_.size() + i
  std::vector<uint32_t> lineEnds_;  // where each line end starts (CR of CR LF, or LF)
  size_t lineEndLength_ = 2;
};

// Writes bytes to path through a flushed sibling temporary file and a rename (see Save). Where
// the folder takes no new file but the file itself may be written (a folder without write
// permission), the file is rewritten in place instead, after a copy of it has been made in the
// pattern's backup folder when one exists, and put back as it was if the write fails. A
// write-protected file is never replaced. Stale temporary files of earlier interrupted saves of
// the same name, older than a minute, are removed.
bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           SaveError* error = nullptr);

}  // namespace varnex
