// A fixed-capacity array allocated once on the heap, so engine objects can live on the stack.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace varnex {

// Owns one heap block of N elements for its whole life, so the object itself stays pointer-sized,
// and copying duplicates the elements instead of sharing them. Indexing is unchecked: the caller
// keeps i below N.
template <typename T, std::size_t N>
class FixedArray {
 public:
  FixedArray() : data_(std::make_unique<std::array<T, N>>()) {}
  // Declaring the copies suppresses implicit moves, so std::move copies too and data_ never
  // becomes null.
  FixedArray(const FixedArray& o) : data_(std::make_unique<std::array<T, N>>(*o.data_)) {}
  FixedArray& operator=(const FixedArray& o) {
    *data_ = *o.data_;
    return *this;
  }

  static constexpr std::size_t capacity() { return N; }
  T& operator[](std::size_t i) { return (*data_)[i]; }
  const T& operator[](std::size_t i) const { return (*data_)[i]; }
  T* data() { return data_->data(); }
  const T* data() const { return data_->data(); }
  T* begin() { return data_->data(); }
  T* end() { return data_->data() + N; }
  const T* begin() const { return data_->data(); }
  const T* end() const { return data_->data() + N; }
  void Fill(const T& v) { data_->fill(v); }

 private:
  std::unique_ptr<std::array<T, N>> data_;
};

}  // namespace varnex
