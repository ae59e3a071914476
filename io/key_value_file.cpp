// UTF-16 key/value documents: whole-file read, first-occurrence look-ups, atomic whole-file write.
#include "io/key_value_file.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
  const size_t units = bytes.size() / 2;   // an odd last byte is ignored
  read_.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    char16_t u = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    if (u == 0) break;
    read_.push_back(u);
  }
  status_ = LoadStatus::kLoaded;
}

std::optional<std::u16string_view> KeyValueFile::Find(std::string_view key) const {
  const std::u16string k = Utf8ToUtf16(key);
  const std::u16string_view text(read_);
  size_t pos = text.find(k);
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
  const size_t end = text.find(u"\r\n", pos);
  const size_t valueStart = pos + k.size();
  if (end == std::u16string_view::npos || end < valueStart) return std::u16string_view();
  return text.substr(valueStart, end - valueStart);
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

bool KeyValueFile::Save(const std::filesystem::path& path) const {
  return ReplaceFileAtomically(path, OutputBytes());
}

bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Replace what a symbolic link points to, not the link.
  fs::path target = path;
  if (fs::is_symlink(path, ec)) {
    fs::path resolved = fs::canonical(path, ec);
    if (!ec) target = resolved;
  }
  if (target.filename().empty()) return false;
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  std::string tmpl = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  const fs::path tmp = tmpl;

  struct stat st {};
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
  (void)::fchmod(fd, mode);   // a mode we cannot set is not worth a failed save
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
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
