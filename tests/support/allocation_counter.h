// Counts the C++ heap allocations a stretch of code makes. The program that links
// allocation_counter.cpp replaces every global operator new (plain, array, aligned, nothrow) with a
// forwarding version that counts, on the thread that watches, while a watch is running; other
// threads (the GL driver's workers, say) are not counted. An allocation counts as the program's
// when its first caller outside the standard library is in the executable; those made inside
// other shared libraries (llvmpipe compiling a shader variant through LLVM) count apart.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

class AllocationWatch {
 public:
  // Starts counting on the calling thread; watches do not nest.
  AllocationWatch();
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  // Stops counting (the destructor does it too); later calls do nothing.
  void Stop();
  // The program's allocations counted so far and their bytes.
  long Count() const;
  // Allocations made inside other shared libraries.
  long ForeignCount() const;
  std::size_t Bytes() const;
  // The call stacks of the first few call sites that allocated, one frame a line, with their
  // counts and bytes, for a failure message (call after Stop).
  std::string Report() const;
};

}  // namespace testsupport
