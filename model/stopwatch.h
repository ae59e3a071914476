// Performance-counter timing of the frame stages and of the animations (blink, turn, marks).
#pragma once

#include <chrono>
#include <cstdint>

namespace varnex {

class Stopwatch {
 public:
  // The counter is replaceable so that tests can drive animations with a clock of their own.
  using Counter = int64_t (*)();

  static int64_t SteadyCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  explicit Stopwatch(Counter counter = &SteadyCounter, int64_t frequency = 1000000000)
      : frequency_(frequency), counter_(counter) {}

  void Start() {
    start_ = end_ = counter_();
    stopped_ = 0;
  }
  // Reads the counter into the end count, unless the watch is stopped.
  void Lap() {
    if (!stopped_) end_ = counter_();
  }
  void Stop() { stopped_ = 1; }
  bool Stopped() const { return stopped_ != 0; }
  // Microseconds between the start and the last lap.
  double ElapsedMicroseconds() const { return double(end_ - start_) * 1000000.0 / double(frequency_); }
  double LapMilliseconds() {
    Lap();
    return ElapsedMicroseconds() / 1000.0;
  }

 private:
  int64_t frequency_;
  int64_t start_ = 0, end_ = 0;
  uint8_t stopped_ = 1;
  Counter counter_;
};

// What each stage of one frame took: the label and the time since the frame started.
struct FrameTimings {
  static constexpr int kCapacity = 20;
  struct Entry {
    const char* label = "";
    double elapsedUs = 0;
  };
  Entry entries[kCapacity];
  int count = 0;

  void Clear() { count = 0; }
  void Append(const char* label, double elapsedUs) {
    if (count < kCapacity) entries[count++] = {label, elapsedUs};
  }
  // The stage's own duration: its elapsed time minus the previous entry's.
  double DurationUs(int i) const { return entries[i].elapsedUs - (i > 0 ? entries[i - 1].elapsedUs : 0); }
};

// The clocks and counters that survive from one frame to the next.
struct FrameClock {
  Stopwatch frame, blink, rotation, mark;
  uint8_t rotationRunning = 0;
  FrameTimings timings;
  // Derived from the request flags at the start of each frame; profileDue is read by the band
  // profile view, pcProfileDue is set with it when the PC changed.
  uint8_t intersectionsDue = 0, profileDue = 0, pcProfileDue = 0;
  int32_t shortestVectorCount = 0;
};

}  // namespace varnex
