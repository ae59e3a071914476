// The gnomonic panel's kept content. Its picture follows from the pattern texture, the model
// (traces, poles, selection, hover, PC, show switches) without the view orientation, the entries
// of the model's arrays that it draws (traces, poles, their indices), the style, the stroke being drawn and the zoom. Those are written side by
// side into a key; a frame whose key equals the kept image's copies that image instead of drawing
// the pattern and its overlays again. The key's storage is sized once, so a frame allocates
// nothing.
#include <algorithm>
#include <cstring>

#include "app/planes_band.h"
#include "render/panel_draw.h"

namespace varnex {

namespace {

constexpr size_t kGnomonicKeyBytes =
    sizeof(PatternModel) +
    size_t(kMaxTraces) * (sizeof(Trace) + sizeof(float) + sizeof(Vector3d) + sizeof(uint8_t) +
                          sizeof(uint16_t)) +
    size_t(kMaxPoles) * (sizeof(Vector3d) + sizeof(Vector2f) + sizeof(MillerIndex) +
                         sizeof(int32_t)) +
    sizeof(StyleBlock) + sizeof(DragPoints) + sizeof(float) + sizeof(GLuint) + sizeof(uint32_t) +
    2 * sizeof(int);

class KeyWriter {
 public:
  explicit KeyWriter(std::vector<uint8_t>& key) : key_(key) {
    if (key_.size() != kGnomonicKeyBytes) key_.assign(kGnomonicKeyBytes, 0);
    else std::fill(key_.begin(), key_.end(), uint8_t(0));
  }
  void Bytes(const void* p, size_t n) {
    if (p) std::memcpy(key_.data() + at_, p, n);
    at_ += n;
  }
  template <class T>
  void Value(const T& v) {
    Bytes(&v, sizeof v);
  }
  // The first `count` of an array of `capacity` entries; the rest of its room stays zero.
  template <class T>
  void Entries(const T* p, int count, int capacity) {
    count = std::clamp(count, 0, capacity);
    Bytes(p, sizeof(T) * size_t(count));
    Bytes(nullptr, sizeof(T) * size_t(capacity - count));
  }
  uint8_t* At(size_t offset) { return key_.data() + offset; }

 private:
  std::vector<uint8_t>& key_;
  size_t at_ = 0;
};

}  // namespace

bool CPlanesBand::GnomonicContentKept() {
  const Engine& e = engine;
  const PatternModel& m = e.model;
  // Both keys get their room in the first frame; they trade places after each drawing.
  if (gnomonicKey_.size() != kGnomonicKeyBytes) gnomonicKey_.assign(kGnomonicKeyBytes, 0);
  KeyWriter key(gnomonicKeyNext_);
  key.Value(m);
  // The orientation of the sphere views does not reach the gnomonic picture.
  const size_t rotAt = size_t(reinterpret_cast<const uint8_t*>(&m.rotMx) -
                              reinterpret_cast<const uint8_t*>(&m));
  std::memset(key.At(rotAt), 0, sizeof m.rotMx);
  // The model's arrays live outside it: what the picture reads of them.
  const int traces = std::clamp(m.traceCount, 0, kMaxTraces);
  key.Entries(m.traces.data(), traces, kMaxTraces);
  key.Entries(m.theta.data(), traces, kMaxTraces);
  key.Entries(m.planeNormal.data(), traces, kMaxTraces);
  key.Entries(m.ordersOfReflection.data(), traces, kMaxTraces);
  key.Entries(m.zoneTraces.data(), m.zoneTraceCount, kMaxTraces);
  const int poles = std::clamp(m.drawnPoleCount, 0, kMaxPoles);
  key.Entries(m.drawnPoles, m.drawnPoles ? poles : 0, kMaxPoles);
  key.Entries(m.drawnPolePositions, m.drawnPolePositions ? poles : 0, kMaxPoles);
  key.Entries(m.poleIndices.data(), poles, kMaxPoles);
  // The pole multiplicity filter: how many traces cross at each pole.
  static_assert(kMaxPoles <= kMaxIntersections);
  for (int i = 0; i < kMaxPoles; ++i)
    key.Value(i < poles && m.minPoleMultiplicity > 0 ? m.intersectionTraces[size_t(i)].count : 0);
  key.Value(e.style);
  key.Value(e.traceDrag);
  key.Value(gnomonic.gnomonicScale);
  key.Value(gnomonic.patternTexture);
  key.Value(patternRevision);
  key.Value(render.viewTarget.width);
  key.Value(render.viewTarget.height);
  if (!gnomonicCached_ || gnomonicKey_ != gnomonicKeyNext_) return false;
  CopyTarget(gnomonicCache_, render.viewTarget);
  ++gnomonicReuses;
  return true;
}

void CPlanesBand::KeepGnomonicContent() {
  const RenderTarget& v = render.viewTarget;
  ++gnomonicDraws;
  if (gnomonicCache_.fbo.id() == 0 || gnomonicCache_.width != v.width ||
      gnomonicCache_.height != v.height) {
    gnomonicCached_ = false;
    if (!gnomonicCache_.Create(v.width, v.height, GL_RGB8)) {
      gnomonicCache_.width = 0;   // tried again at the next drawing
      v.Bind();
      return;
    }
  }
  CopyTarget(v, gnomonicCache_);
  gnomonicKey_.swap(gnomonicKeyNext_);
  gnomonicCached_ = true;
  v.Bind();
}

}  // namespace varnex
