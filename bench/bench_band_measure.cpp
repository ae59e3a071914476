// Measuring the band widths of 200 traces as `varnex measure` does: CPU profile and band-model
// fit per trace, on a 480 x 480 pattern with eight bands, the traces drawn across the pattern.
// Target: <= 50 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "crystal/bragg.h"
#include "model/band_measure.h"

namespace {

using namespace varnex;

void BM_MeasureTraces(benchmark::State& state) {
  const int traces = int(state.range(0));
  constexpr int kSide = 480;
  const Vector3d pc{0.52f, 0.25f, 0.55f};
  std::mt19937 rng(5);
  // Traces as a user draws them: each through two points of the pattern, at least a third of
  // its width apart.
  std::uniform_real_distribution<float> u(0.05f, 0.95f);
  std::vector<Vector3d> normals;
  while (int(normals.size()) < traces) {
    const Vector3d a{u(rng) - pc.x, u(rng) - pc.y, pc.z}, b{u(rng) - pc.x, u(rng) - pc.y, pc.z};
    if (std::hypot(a.x - b.x, a.y - b.y) < 0.33f) continue;
    normals.push_back(Normalize(Cross(a, b)));
  }
  ArgbImage image;
  image.width = image.height = kSide;
  image.pixels.resize(size_t(kSide) * kSide);
  for (int j = 0; j < kSide; ++j)
    for (int i = 0; i < kSide; ++i) {
      const Vector3d d = Normalize({(float(i) + 0.5f) / kSide - pc.x, (float(j) + 0.5f) / kSide - pc.y, pc.z});
      float v = 0.4f;
      for (int t = 0; t < 8; ++t)
        v += 0.06f * (std::fabs(RadToDeg(std::asin(Dot(d, normals[size_t(t)])))) < 1.0f + 0.1f * float(t));
      const auto g = uint8_t(std::clamp(v, 0.0f, 1.0f) * 255);
      image.pixels[size_t(j) * kSide + size_t(i)] = Argb(255, g, g, g);
    }
  BandMeasureScratch scratch;
  const float lambda = ElectronWavelength(20);
  for (auto _ : state)
    for (const Vector3d& n : normals) {
      BandMeasurement m = MeasureTraceBand(image, n, pc, lambda, nullptr, scratch);
      benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_MeasureTraces)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
