// UTF-16 key/value documents: whole-file read, first-occurrence look-ups, atomic whole-file write.
#include "io/key_value_file.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace varnex {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The C library's white space, as strtod and atoi skip it.
bool IsCSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// strtod in the "C" locale, whatever locale the process runs in.
locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

mode_t NewFileMode() {
  static const mode_t mode = [] {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
    char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
    bool ok = extra > 0 && i + static_cast<size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Reject overlong forms, surrogates and values beyond U+10FFFF.
    if (ok && ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (ok) {
      AppendUtf16(out, cp);
      i += static_cast<size_t>(extra) + 1;
    } else {
      out.push_back(kReplacement);
      ++i;
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

bool KeyValueFile::Load(const std::filesystem::path& path) {
  read_.clear();
  output_.clear();
  protected_.clear();
  shape_ = {};
  runs_.clear();
  minEnd_.clear();
  lineEnds_.clear();
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever; anything
  // that is not a regular file is refused by the fstat below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    status_ = (errno == ENOENT || errno == ENOTDIR) ? LoadStatus::kMissing : LoadStatus::kUnreadable;
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes) {
    ::close(fd);
    status_ = LoadStatus::kUnreadable;
    return false;
  }
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  bool failed = false;
  // Read to the end even if the file grew or shrank since fstat, within the size limit.
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() >= kMaxFileBytes) break;
      bytes.resize(bytes.size() + 4096);
    }
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (failed) {
    status_ = LoadStatus::kUnreadable;
    return false;
  }
  bytes.resize(got);
  LoadBytes(bytes);
  return true;
}

void KeyValueFile::LoadBytes(std::string_view bytes) {
  read_.clear();
  output_.clear();
  protected_.clear();
  shape_ = {};
  const size_t units = bytes.size() / 2;   // an odd last byte is ignored
  shape_.oddByte = bytes.size() % 2 != 0;
  read_.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    char16_t u = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    if (u == 0) {
      shape_.cutAtNul = true;
      break;
    }
    read_.push_back(u);
  }
  status_ = LoadStatus::kLoaded;
  BuildIndex();
}

// Unit d of a run counted from its end ("=" is unit 0), or 0 beyond its start, so that a run
// sorts before every longer run it ends.
uint32_t KeyValueFile::UnitFromEnd(const Run& r, size_t d) const {
  return d < r.length ? uint32_t(read_[r.begin + r.length - 1 - d]) : 0u;
}

// Multikey quicksort of the runs by their units read from the end, starting at unit d: each
// unit is compared once per level, so runs that share long endings ("... some words=") cost
// little more than distinct ones.
void KeyValueFile::SortRunsBackwards(Run* a, size_t n, size_t d) const {
  while (n > 1 && d <= kMaxIndexedKey) {
    const uint32_t pivot = UnitFromEnd(a[n / 2], d);
    size_t lt = 0, i = 0, gt = n;
    while (i < gt) {
      const uint32_t c = UnitFromEnd(a[i], d);
      if (c < pivot)
        std::swap(a[lt++], a[i++]);
      else if (c > pivot)
        std::swap(a[i], a[--gt]);
      else
        ++i;
    }
    SortRunsBackwards(a, lt, d);
    SortRunsBackwards(a + gt, n - gt, d);
    if (pivot == 0) return;   // the equal part ended here: identical runs
    a += lt;
    n = gt - lt;
    ++d;
  }
}

void KeyValueFile::BuildIndex() {
  runs_.clear();
  minEnd_.clear();
  lineEnds_.clear();
  const std::u16string_view text(read_);
  shape_.lfLineEnds = text.find(u"\r\n") == std::u16string_view::npos &&
                      text.find(u'\n') != std::u16string_view::npos;
  lineEndLength_ = shape_.lfLineEnds ? 1 : 2;
  if (shape_.lfLineEnds) {
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == u'\n') lineEnds_.push_back(uint32_t(i));
  } else {
    for (size_t i = 0; i + 1 < text.size(); ++i)
      if (text[i] == u'\r' && text[i + 1] == u'\n') lineEnds_.push_back(uint32_t(i));
  }
  shape_.endsInsideLine =
      !text.empty() && (lineEnds_.empty() || lineEnds_.back() + lineEndLength_ != text.size());

  // Runs: from after the last "=" or line break up to each "=", at most kMaxIndexedKey units.
  // Equal runs are kept; the minimum over a range of the sorted runs picks the first of them.
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      runStart = i + 1;
    } else if (c == u'=') {
      const size_t begin = std::max(runStart, i + 1 > kMaxIndexedKey ? i + 1 - kMaxIndexedKey : 0);
      runs_.push_back({uint32_t(begin), uint32_t(i + 1 - begin)});
      runStart = i + 1;
    }
  }
  SortRunsBackwards(runs_.data(), runs_.size(), 0);
  const size_t n = runs_.size();
  minEnd_.assign(2 * n, UINT32_MAX);
  for (size_t i = 0; i < n; ++i) minEnd_[n + i] = runs_[i].begin + runs_[i].length - 1;
  for (size_t i = n; i-- > 1;) minEnd_[i] = std::min(minEnd_[2 * i], minEnd_[2 * i + 1]);
}

// The start of the first occurrence of key, for a key the index can answer.
std::optional<size_t> KeyValueFile::IndexedFind(std::u16string_view key) const {
  const std::u16string_view text(read_);
  // < 0: the run sorts before the runs ending with key, 0: it ends with key, > 0: after them.
  auto compare = [&](const Run& r) {
    const size_t n = std::min<size_t>(r.length, key.size());
    for (size_t k = 1; k <= n; ++k) {
      const char16_t cr = text[r.begin + r.length - k], ck = key[key.size() - k];
      if (cr != ck) return cr < ck ? -1 : 1;
    }
    return r.length < key.size() ? -1 : 0;
  };
  const auto lo = std::partition_point(runs_.begin(), runs_.end(),
                                       [&](const Run& r) { return compare(r) < 0; });
  const auto hi = std::partition_point(lo, runs_.end(), [&](const Run& r) { return compare(r) == 0; });
  if (lo == hi) return std::nullopt;
  const size_t n = runs_.size();
  uint32_t best = UINT32_MAX;
  for (size_t l = size_t(lo - runs_.begin()) + n, r = size_t(hi - runs_.begin()) + n; l < r;
       l >>= 1, r >>= 1) {
    if (l & 1) best = std::min(best, minEnd_[l++]);
    if (r & 1) best = std::min(best, minEnd_[--r]);
  }
  return size_t(best) + 1 - key.size();
}

std::optional<std::u16string_view> KeyValueFile::Find(std::string_view key) const {
  const std::u16string k = Utf8ToUtf16(key);
  const std::u16string_view text(read_);
  const bool indexable = !k.empty() && k.size() <= kMaxIndexedKey && k.back() == u'=' &&
                         k.find_first_of(u"=\r\n") == k.size() - 1;
  size_t pos = std::u16string_view::npos;
  if (indexable) {
    if (auto at = IndexedFind(k)) pos = *at;
  } else {
    pos = text.find(k);
  }
  for (bool moved = true; moved && pos != std::u16string_view::npos;) {
    moved = false;
    for (const auto& [begin, end] : protected_) {
      if (pos >= begin && pos < end) {
        pos = text.find(k, end);
        moved = true;
        break;
      }
    }
  }
  if (pos == std::u16string_view::npos) return std::nullopt;
  const auto next = std::lower_bound(lineEnds_.begin(), lineEnds_.end(), uint32_t(pos));
  const size_t valueStart = pos + k.size();
  if (next == lineEnds_.end() || *next < valueStart) return std::u16string_view();
  return text.substr(valueStart, *next - valueStart);
}

void KeyValueFile::ProtectValue(std::string_view key) {
  auto v = Find(key);
  if (!v || v->empty()) return;
  const size_t begin = static_cast<size_t>(v->data() - read_.data());
  protected_.emplace_back(begin, begin + v->size());
}

int32_t KeyValueFile::ParseInt(std::u16string_view v) {
  size_t i = 0;
  while (i < v.size() && IsCSpace(v[i])) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) negative = v[i++] == u'-';
  int64_t value = 0;
  for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) {
    value = value * 10 + (v[i] - u'0');
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;   // saturate
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<int32_t>(value);
}

float KeyValueFile::ParseFloat(std::u16string_view v) {
  size_t i = 0;
  while (i < v.size() && IsCSpace(v[i])) ++i;
  // strtod stops at the first character that cannot continue a number, so a bounded ASCII copy
  // reads the same number; characters outside ASCII stop it like any other letter would.
  constexpr size_t kMaxNumberText = 1024;
  char buffer[kMaxNumberText + 1];
  size_t n = 0;
  for (; i < v.size() && n < kMaxNumberText; ++i, ++n)
    buffer[n] = v[i] > 0 && v[i] < 0x80 ? static_cast<char>(v[i]) : '\x01';
  buffer[n] = 0;
  return static_cast<float>(strtod_l(buffer, nullptr, CLocale()));
}

bool KeyValueFile::HoldsNumber(std::u16string_view v) {
  size_t i = 0;
  while (i < v.size() && IsCSpace(v[i])) ++i;
  if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) ++i;
  auto digit = [&](size_t at) { return at < v.size() && v[at] >= u'0' && v[at] <= u'9'; };
  if (digit(i) || (i < v.size() && v[i] == u'.' && digit(i + 1))) return true;
  auto lower = [&](size_t at) { return at < v.size() && v[at] < 0x80 ? char(v[at] | 0x20) : '\0'; };
  return (lower(i) == 'n' && lower(i + 1) == 'a' && lower(i + 2) == 'n') ||
         (lower(i) == 'i' && lower(i + 1) == 'n' && lower(i + 2) == 'f');
}

int32_t KeyValueFile::GetInt(std::string_view key) const {
  auto v = Find(key);
  return v ? ParseInt(*v) : 0;
}

float KeyValueFile::GetFloat(std::string_view key) const {
  auto v = Find(key);
  return v ? ParseFloat(*v) : 0.0f;
}

void KeyValueFile::GetString(std::string_view key, std::string& value) const {
  if (auto v = Find(key)) value = Utf16ToUtf8(*v);
}

bool KeyValueFile::GetInt3(std::string_view key, int32_t& first, int32_t& second,
                           int32_t& third) const {
  auto found = Find(key);
  if (!found) return false;
  std::u16string_view v = *found;
  auto afterComma = [](std::u16string_view s) {
    size_t c = s.find(u',');
    return c == std::u16string_view::npos ? s : s.substr(c + 1);
  };
  first = ParseInt(v);
  v = afterComma(v);
  second = ParseInt(v);
  v = afterComma(v);
  third = ParseInt(v);
  return true;
}

void KeyValueFile::PutString(std::string_view key, std::string_view text) {
  output_ += Utf8ToUtf16(key);
  output_ += Utf8ToUtf16(text);
  output_ += u"\r\n";
}

void KeyValueFile::PutInt(std::string_view key, int32_t value) {
  char buffer[16];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  PutString(key, std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)));
}

void KeyValueFile::PutFloat(std::string_view key, float value) {
  // to_chars in fixed notation with precision 6 is printf's "%.6f" without its locale.
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                         std::chars_format::fixed, 6);
  PutString(key, std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)));
}

std::string KeyValueFile::OutputBytes() const {
  std::string bytes;
  bytes.resize(output_.size() * 2);
  for (size_t i = 0; i < output_.size(); ++i) {
    bytes[2 * i] = static_cast<char>(output_[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(output_[i] >> 8);
  }
  return bytes;
}

bool KeyValueFile::Save(const std::filesystem::path& path, SaveError* error) const {
  return ReplaceFileAtomically(path, OutputBytes(), error);
}

std::string SaveFailureText(SaveFailure kind, int error) {
  switch (kind) {
    case SaveFailure::kNone: return "";
    case SaveFailure::kFolderMissing: return "its folder does not exist any more";
    case SaveFailure::kFolderNotWritable: return "its folder does not allow writing";
    case SaveFailure::kWriteProtected: return "the file is write-protected";
    case SaveFailure::kDiskFull: return "the disk is full";
    case SaveFailure::kNotAFile: return "the name belongs to something that is not a file";
    case SaveFailure::kOther: break;
  }
  return error ? std::string(std::strerror(error)) : std::string("the system refused the write");
}

namespace {

namespace fs = std::filesystem;

void Fail(SaveError* out, SaveFailure kind, int error) {
  if (!out) return;
  out->kind = kind;
  out->error = error;
  out->reason = SaveFailureText(kind, error);
}

SaveFailure KindOfWriteError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT: return SaveFailure::kDiskFull;
    case ENOENT:
    case ENOTDIR: return SaveFailure::kFolderMissing;
    case EACCES:
    case EPERM:
    case EROFS: return SaveFailure::kFolderNotWritable;
    default: return SaveFailure::kOther;
  }
}

// Temporary siblings ".NAME.tmp-XXXXXX" that an interrupted save left behind, older than a
// minute (a save in progress elsewhere is younger), are removed.
void RemoveStaleTemporaries(const fs::path& folder, const std::string& fileName) {
  const std::string prefix = "." + fileName + ".tmp-";
  const auto now = fs::file_time_type::clock::now();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code e;
    if (!it->is_regular_file(e) || it->is_symlink(e)) continue;
    const auto written = fs::last_write_time(it->path(), e);
    if (e || now - written < std::chrono::minutes(1)) continue;
    fs::remove(it->path(), e);
  }
}

bool ReadAll(int fd, std::string& bytes) {
  bytes.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    bytes.append(buffer, size_t(n));
  }
}

bool PwriteAll(int fd, const char* data, size_t size) {
  off_t at = 0;
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= size_t(n);
    at += n;
  }
  return true;
}

// The file rewritten where it is, for a folder that takes no new file: a copy of the old bytes
// goes to folder/backup/STEM/ when that folder exists, the old bytes are kept in memory, and when
// the new ones cannot all be written the old ones are put back.
bool RewriteInPlace(const fs::path& target, std::string_view bytes, SaveError* error) {
  int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    Fail(error, KindOfWriteError(errno), errno);
    return false;
  }
  struct stat st {};
  std::string old;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ReadAll(fd, old)) {
    const int e = errno;
    ::close(fd);
    Fail(error, S_ISREG(st.st_mode) ? SaveFailure::kOther : SaveFailure::kNotAFile, e);
    return false;
  }
  std::error_code ec;
  const fs::path backupFolder = target.parent_path() / "backup" / target.stem();
  if (fs::is_directory(backupFolder, ec)) {
    const fs::path copy = backupFolder / (target.filename().string() + ".before-save");
    std::string tmpl = (backupFolder / ("." + copy.filename().string() + ".tmp-XXXXXX")).string();
    int cfd = ::mkstemp(tmpl.data());
    if (cfd >= 0) {
      bool ok = WriteAll(cfd, old.data(), old.size()) && ::fsync(cfd) == 0;
      ok = ::close(cfd) == 0 && ok;
      if (!ok || ::rename(tmpl.c_str(), copy.c_str()) != 0) ::unlink(tmpl.c_str());
    }
  }
  bool ok = PwriteAll(fd, bytes.data(), bytes.size()) && ::ftruncate(fd, off_t(bytes.size())) == 0 &&
            ::fsync(fd) == 0;
  if (!ok) {
    const int e = errno;
    // Put the old text back: its blocks are still allocated, so this rarely fails.
    (void)PwriteAll(fd, old.data(), old.size());
    (void)::ftruncate(fd, off_t(old.size()));
    (void)::fsync(fd);
    ::close(fd);
    Fail(error, KindOfWriteError(e), e);
    return false;
  }
  if (::close(fd) != 0) {
    Fail(error, KindOfWriteError(errno), errno);
    return false;
  }
  return true;
}

// A file whose owner, group and others may all not write it has been protected on purpose; root
// passes every permission check, so the bits are looked at, not only access().
bool WriteProtected(const struct stat& st, const fs::path& path) {
  if ((st.st_mode & 0222) == 0) return true;
  return ::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM);
}

}  // namespace

bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           SaveError* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (error) *error = {};
  // Replace what a symbolic link points to, not the link.
  fs::path target = path;
  if (fs::is_symlink(path, ec)) {
    fs::path resolved = fs::canonical(path, ec);
    if (!ec) target = resolved;
  }
  if (target.filename().empty()) {
    Fail(error, SaveFailure::kNotAFile, EISDIR);
    return false;
  }
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  struct stat folderStat {};
  if (::stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)) {
    Fail(error, SaveFailure::kFolderMissing, errno ? errno : ENOTDIR);
    return false;
  }

  struct stat st {};
  const bool exists = ::lstat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    Fail(error, SaveFailure::kNotAFile, 0);
    return false;
  }
  if (exists && WriteProtected(st, target)) {
    Fail(error, SaveFailure::kWriteProtected, EACCES);
    return false;
  }
  RemoveStaleTemporaries(folder, target.filename().string());

  std::string tmpl = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    const int e = errno;
    const SaveFailure kind = KindOfWriteError(e);
    // The folder takes no new entry, but the file may still be writable where it is.
    if (kind == SaveFailure::kFolderNotWritable && exists && e != EROFS)
      return RewriteInPlace(target, bytes, error);
    Fail(error, kind, e);
    return false;
  }
  const fs::path tmp = tmpl;

  mode_t mode = exists ? (st.st_mode & 07777) : NewFileMode();
  (void)::fchmod(fd, mode);   // a mode we cannot set is not worth a failed save
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  int e = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    Fail(error, KindOfWriteError(e), e);
    return false;
  }
  // Make the rename itself durable.
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace varnex
