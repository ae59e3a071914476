// Cost of opening a pattern image: decoding, the bilinear enlargement, the texel bytes and the
// master-pattern resample.
#include <benchmark/benchmark.h>

#include <vector>

#include "io/pattern_image.h"

using namespace varnex;

namespace {

// The repository root, from this file's own path (bench/ lies in it).
const std::filesystem::path kSource = std::filesystem::path(__FILE__).parent_path().parent_path();

void BM_DecodeTiff8(benchmark::State& state) {
  for (auto _ : state) {
    // A new image in each iteration, so no pixel storage carries over and its allocation is part
    // of the measured time.
    ArgbImage img;
    benchmark::DoNotOptimize(DecodeImageFile(kSource / "examples/si_in.tif", img));
  }
}
BENCHMARK(BM_DecodeTiff8)->Unit(benchmark::kMillisecond);

void BM_DecodeTiff16(benchmark::State& state) {
  for (auto _ : state) {
    // Fresh for each pass, as in the 8-bit case, which keeps the two timings comparable.
    ArgbImage img;
    benchmark::DoNotOptimize(DecodeImageFile(kSource / "tests/data/si_in_raw_16bit.tif", img));
  }
}
BENCHMARK(BM_DecodeTiff16)->Unit(benchmark::kMillisecond);

// A 60-pixel-wide pattern enlarged 4 times, a 200-pixel one twice.
void BM_EnlargeBilinear(benchmark::State& state) {
  const int w = int(state.range(0));
  ArgbImage src;
  src.width = src.height = w;
  src.pixels.assign(size_t(w) * size_t(w), Argb(255, 10, 20, 30));
  // The factor comes from the width, so the two arguments measure different enlargements: 60 grows
  // to 240 pixels a side, 200 to 400.
  for (auto _ : state) benchmark::DoNotOptimize(EnlargeBilinear(src, EnlargementFactor(w)));
}
BENCHMARK(BM_EnlargeBilinear)->Arg(60)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_PatternTexels(benchmark::State& state) {
  ArgbImage img;
  img.width = img.height = int32_t(state.range(0));
  img.pixels.assign(size_t(img.width) * size_t(img.height), Argb(255, 1, 2, 3));
  // Declared outside the loop, so storage it has gained can be reused by later iterations.
  std::vector<uint8_t> texels;
  for (auto _ : state) benchmark::DoNotOptimize(BuildPatternTexels(img, texels));
}
// 1200 a side has 6.25 times the pixels of 480, which shows how the cost grows with the image
// area.
BENCHMARK(BM_PatternTexels)->Arg(480)->Arg(1200)->Unit(benchmark::kMillisecond);

void BM_MasterPatternResample(benchmark::State& state) {
  ArgbImage img;
  img.width = img.height = int32_t(state.range(0));
  img.pixels.resize(size_t(img.width) * size_t(img.height));
  // Only blue varies. The product is cut to 8 bits, so pixel 9 gets 279 - 256 = 23, and as 31 is
  // odd, any 256 pixels in a row hold every value once.
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = Argb(255, 0, 0, uint8_t(i * 31));
  // The resampler receives a bare pointer without a length, so the buffer has its full size before
  // the first call.
  std::vector<uint8_t> staging(kMasterPatternStagingBytes);
  for (auto _ : state) benchmark::DoNotOptimize(ResampleMasterPattern(img, staging.data()));
}
BENCHMARK(BM_MasterPatternResample)->Arg(1000)->Arg(2001)->Unit(benchmark::kMillisecond);

}  // namespace
