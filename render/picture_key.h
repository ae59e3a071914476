// The bytes a picture is drawn from, written side by side, so that a frame can tell whether a
// kept picture still shows its inputs. The storage is reserved once; writing a key of at most
// that size allocates nothing.
//
//   PictureKey key(4096);
//   key.Clear();
//   key.Add(model.pc);
//   key.AddEntries(model.theta.data(), model.traceCount);
//   if (key != kept) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

namespace varnex {

class PictureKey {
 public:
  PictureKey() = default;
  explicit PictureKey(size_t capacity) { bytes_.reserve(capacity); }

  void Reserve(size_t capacity) { bytes_.reserve(capacity); }
  void Clear() { bytes_.clear(); }
  size_t size() const { return bytes_.size(); }

  void AddBytes(const void* p, size_t n) {
    const size_t at = bytes_.size();
    bytes_.resize(at + n);
    if (n) std::memcpy(bytes_.data() + at, p, n);
  }
  template <class T>
  void Add(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>, "a key holds plain values only");
    AddBytes(&v, sizeof v);
  }
  // The first `count` entries of an array (a negative count adds none); the count goes first, so
  // that two arrays of different lengths never give the same bytes.
  template <class T>
  void AddEntries(const T* p, int count) {
    static_assert(std::is_trivially_copyable_v<T>, "a key holds plain values only");
    const int n = p && count > 0 ? count : 0;
    Add(n);
    AddBytes(p, sizeof(T) * size_t(n));
  }
  void AddText(std::string_view s) { AddEntries(s.data(), int(s.size())); }
  // The bytes at `offset` (a field written earlier) set to zero: what the picture does not read.
  void ZeroAt(size_t offset, size_t n) {
    if (offset + n <= bytes_.size()) std::memset(bytes_.data() + offset, 0, n);
  }

  bool operator==(const PictureKey& o) const { return bytes_ == o.bytes_; }
  void swap(PictureKey& o) noexcept { bytes_.swap(o.bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace varnex
