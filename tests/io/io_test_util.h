// Small helpers of the persistence tests: UTF-16LE bytes from ASCII, file contents, folders
// that refuse new files.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace iotest {

// ASCII (or Latin-1) text as UTF-16 little-endian bytes, written out independently of the code under test.
inline std::string Wide(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// Lines joined with CR LF (each line ended by it), as UTF-16LE bytes.
inline std::string WideLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return Wide(text);
}

inline std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The ASCII lines of a UTF-16LE file written by the program (bytes with a zero high byte).
inline std::vector<std::string> AsciiLines(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(bytes[i]);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
    lines.push_back(text.substr(start, p - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Makes a folder refuse new entries for as long as it lives: write permission removed, and for
// root (whom permissions do not stop) the file system's immutable flag. ok() is false where
// neither works.
class LockedFolder {
 public:
  explicit LockedFolder(const std::filesystem::path& dir) : dir_(dir) {
    if (::geteuid() != 0) {
      std::filesystem::permissions(dir, std::filesystem::perms::owner_read |
                                            std::filesystem::perms::owner_exec);
      ok_ = true;
      return;
    }
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      ok_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      immutable_ = ok_;
    }
    ::close(fd);
  }
  ~LockedFolder() {
    if (immutable_) {
      int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    } else if (ok_) {
      std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    }
  }
  bool ok() const { return ok_; }

 private:
  std::filesystem::path dir_;
  bool ok_ = false;
  bool immutable_ = false;
};

}  // namespace iotest
