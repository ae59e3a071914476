// The counting replacements of the global operator new and delete (forwarding to malloc and free)
// and the watch that switches counting on for one thread and tells the program's allocations
// from those of the shared libraries it calls.
#include "support/allocation_counter.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace testsupport {

namespace {

constexpr int kKeptStacks = 6;
constexpr int kStackDepth = 24;

struct KeptStack {
  std::size_t bytes;
  long count;   // allocations from the same call site
  int depth;
  void* frames[kStackDepth];
};

// Only the watching thread touches these while its watch runs.
thread_local bool tWatching = false;
thread_local bool tInRecord = false;
long gCount = 0, gForeign = 0;
std::size_t gBytes = 0;
int gKept = 0;
KeptStack gStacks[kKeptStacks];

// Frames 0 to 2 are Record, Allocate and the operator itself (none of them is inlined).
constexpr int kFirstCaller = 3;

bool IsRuntimeLibrary(const char* file) {
  return file && (std::strstr(file, "libstdc++") || std::strstr(file, "libgcc_s"));
}

// Mangled names of namespace std: the standard library's code, wherever it was instantiated
// (the executable exports its copies, and shared libraries may bind to them).
bool IsStandardLibraryCode(const char* symbol) {
  return symbol && (std::strncmp(symbol, "_ZNSt", 5) == 0 || std::strncmp(symbol, "_ZNKSt", 6) == 0 ||
                    std::strncmp(symbol, "_ZSt", 4) == 0);
}

// Whether the program made the allocation: the first caller outside the standard library lies in
// the executable, not in a shared library such as the GL driver's shader compiler.
bool MadeByProgram(void* const* frames, int depth) {
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&IsRuntimeLibrary), &self)) return true;
  for (int f = kFirstCaller; f < depth; ++f) {
    Dl_info info{};
    if (!dladdr(frames[f], &info)) return true;
    if (IsRuntimeLibrary(info.dli_fname) || IsStandardLibraryCode(info.dli_sname)) continue;
    return info.dli_fbase == self.dli_fbase;
  }
  return true;
}

__attribute__((noinline)) void Record(std::size_t bytes) {
  if (!tWatching || tInRecord) return;
  tInRecord = true;
  void* frames[kStackDepth];
  const int depth = backtrace(frames, kStackDepth);
  if (!MadeByProgram(frames, depth)) {
    ++gForeign;
    tInRecord = false;
    return;
  }
  ++gCount;
  gBytes += bytes;
  // One stack per call site (the operator's caller): a loop's allocations come once.
  bool known = false;
  for (int i = 0; i < gKept && !known; ++i) {
    KeptStack& s = gStacks[i];
    if (depth > kFirstCaller && s.depth > kFirstCaller &&
        s.frames[kFirstCaller] == frames[kFirstCaller]) {
      s.bytes += bytes;
      ++s.count;
      known = true;
    }
  }
  if (!known && gKept < kKeptStacks) {
    KeptStack& s = gStacks[gKept++];
    s.bytes = bytes;
    s.count = 1;
    s.depth = depth;
    for (int f = 0; f < depth; ++f) s.frames[f] = frames[f];
  }
  tInRecord = false;
}

__attribute__((noinline)) void* Allocate(std::size_t bytes) {
  void* p = std::malloc(bytes ? bytes : 1);
  if (p) Record(bytes);
  return p;
}

__attribute__((noinline)) void* AllocateAligned(std::size_t bytes, std::align_val_t align) {
  void* p = nullptr;
  std::size_t a = std::size_t(align);
  if (a < sizeof(void*)) a = sizeof(void*);
  if (posix_memalign(&p, a, bytes ? bytes : 1) != 0) return nullptr;
  Record(bytes);
  return p;
}

}  // namespace

AllocationWatch::AllocationWatch() {
  // backtrace loads its unwinder on first use, which allocates: do that before counting.
  void* warm[2];
  backtrace(warm, 2);
  gCount = gForeign = 0;
  gBytes = 0;
  gKept = 0;
  tWatching = true;
}

AllocationWatch::~AllocationWatch() { Stop(); }

void AllocationWatch::Stop() { tWatching = false; }

long AllocationWatch::Count() const { return gCount; }

long AllocationWatch::ForeignCount() const { return gForeign; }

std::size_t AllocationWatch::Bytes() const { return gBytes; }

std::string AllocationWatch::Report() const {
  std::string out;
  for (int i = 0; i < gKept; ++i) {
    const KeptStack& s = gStacks[i];
    char head[80];
    std::snprintf(head, sizeof head, "call site %d: %ld allocations, %zu bytes\n", i + 1, s.count,
                  s.bytes);
    out += head;
    char** names = backtrace_symbols(s.frames, s.depth);
    for (int f = kFirstCaller; f < s.depth; ++f) {
      // The test framework's frames below the test body say nothing.
      if (names && std::strstr(names[f], "_ZN7testing")) break;
      out += "    ";
      out += names ? names[f] : "?";
      out += '\n';
    }
    std::free(names);
  }
  return out;
}

}  // namespace testsupport

// The replaceable global allocation functions.
void* operator new(std::size_t n) {
  if (void* p = testsupport::Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = testsupport::Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return testsupport::Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return testsupport::Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = testsupport::AllocateAligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  if (void* p = testsupport::AllocateAligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return testsupport::AllocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return testsupport::AllocateAligned(n, a);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
