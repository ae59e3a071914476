// Reciprocal-lattice view: sphere mesh, scene, cell edges, zone net, pick and drag.
#include "render/reciprocal_view.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "crystal/lattice_calculator.h"
#include "crystal/lattice_math.h"
#include "crystal/lattice_types.h"
#include "model/dialogs.h"
#include "render/shader_library.h"

namespace varnex {

namespace {

constexpr float kSphereScale = 0.035f;
constexpr float kHoveredSphereScale = 0.04725f;
constexpr float kPickTolerance = 0.02f;
// Profile widths count only inside the profile's range and when the band is centred on its trace.
constexpr float kMaxProfileWidthDeg = 5.98f;
constexpr float kNetLineReach = 10;   // [1/Å] each side

// Colours as passed to the programs (shown with the first and third components exchanged).
constexpr float kOriginColor[3] = {0, 0, 1};
constexpr float kIncorrectColor[3] = {0.2f, 0.2f, 0.5f};
constexpr float kCellEdgeColor[3] = {1, 1.3f, 0};
constexpr float kReferenceColor[3] = {0, 1, 1};
constexpr float kDirectionColor[3] = {1, 0, 0};
constexpr float kTargetColor[3] = {1, 1, 1};
constexpr float kNetColor[3] = {0.2f, 0.2f, 0.2f};
constexpr float kPredictedColor[3] = {0.7f, 0.7f, 1};

struct Rgb3 {
  float c[3];
};
Rgb3 Reversed(const Colour& s) { return {{s.b, s.g, s.r}}; }
Rgb3 Of(const float (&c)[3]) { return {{c[0], c[1], c[2]}}; }

// Bragg's law: the reciprocal length 1/d = 2 sin(theta) / lambda [1/Å].
float ReciprocalLength(float thetaRad, float wavelength) {
  return 2 * Sinf(thetaRad) / wavelength;
}

float AngleBetween(const Vector3d& a, const Vector3d& b) {
  return Acosf(std::clamp(Dot(Normalize(a), Normalize(b)), -1.0f, 1.0f));
}

}  // namespace

ReciprocalView::ReciprocalView() = default;

bool ReciprocalView::BuildSphereMesh(Dialogs* dialogs) {
  if (!sphereVertices_) sphereVertices_.reset(new (std::nothrow) float[kSphereFloats]);
  if (!sphereIndices_) sphereIndices_.reset(new (std::nothrow) uint32_t[kSphereIndexCount]);
  if (!sphereVertices_ || !sphereIndices_) {
    meshReady_ = false;
    if (dialogs) dialogs->ShowMessage("Spehere data memory error");
    return false;
  }
  float* v = sphereVertices_.get();
  for (int i = 0; i < kSphereRings; ++i) {
    const double phi = kPi / 2 - i * double(kPi) / 32;
    for (int j = 0; j < kSphereMeridians; ++j) {
      const double lambda = j * double(kPi) / 8;
      const float p[3] = {float(std::cos(phi) * std::cos(lambda)),
                          float(std::cos(phi) * std::sin(lambda)), float(std::sin(phi))};
      float* out = v + 6 * (kSphereMeridians * i + j);
      for (int c = 0; c < 3; ++c) out[c] = out[3 + c] = p[c];
    }
  }
  // Two triangles per quad of a band, one on the bands touching the poles.
  uint32_t* idx = sphereIndices_.get();
  int n = 0;
  for (int r = 0; r < kSphereRings - 1; ++r) {
    for (int k = 0; k < kSphereMeridians - 1; ++k) {
      const uint32_t a = kSphereMeridians * r + k, b = kSphereMeridians * (r + 1) + k;
      if (r != 0) {
        idx[n++] = a;
        idx[n++] = b;
        idx[n++] = a + 1;
      }
      if (r != kSphereRings - 2) {
        idx[n++] = a + 1;
        idx[n++] = b;
        idx[n++] = b + 1;
      }
    }
  }
  meshReady_ = n == kSphereIndexCount;
  return meshReady_;
}

bool ReciprocalView::Create(const ShaderLibrary& shaders, Dialogs* dialogs) {
  shaders_ = &shaders;
  if (!meshReady_ && !BuildSphereMesh(dialogs)) return false;

  GLuint ids[2];
  glGenVertexArrays(2, ids);
  sphereVao_ = VertexArray(ids[0]);
  lineVao_ = VertexArray(ids[1]);
  GLuint bufs[3];
  glGenBuffers(3, bufs);
  sphereVbo_ = Buffer(bufs[0]);
  sphereIbo_ = Buffer(bufs[1]);
  lineVbo_ = Buffer(bufs[2]);

  glBindVertexArray(sphereVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, sphereVbo_.id());
  glBufferData(GL_ARRAY_BUFFER, kSphereFloats * sizeof(float), sphereVertices_.get(),
               GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, sphereIbo_.id());
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, kSphereIndexCount * sizeof(uint32_t),
               sphereIndices_.get(), GL_STATIC_DRAW);

  const float dummy[3] = {0, 0, 0};
  glBindVertexArray(lineVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, lineVbo_.id());
  glBufferData(GL_ARRAY_BUFFER, sizeof dummy, dummy, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return shaders.Linked(Program::Sphere3d) && shaders.Linked(Program::Line3d);
}

float ReciprocalView::PointLength(int t, bool profileWidthMode) const {
  const PatternModel& m = *model;
  if (!profileWidthMode) {
    const float theta = m.theta[t];
    return theta > 0 ? ReciprocalLength(theta, m.wavelength) : 0;
  }
  if (t >= kProfileSlots) return 0;
  // The profile's half-width [deg] stands for the Bragg angle.
  const float w = m.profileBandWidth[t];
  if (!(w > 0 && w < kMaxProfileWidthDeg && 0.1f * w > std::fabs(m.profileCentreOffset[t])))
    return 0;
  return ReciprocalLength(DegToRad(w), m.wavelength);
}

bool ReciprocalView::InScope(int t) const {
  const PatternModel& m = *model;
  if (m.tracePickScope != 2) return true;
  for (int i = 0; i < m.zoneTraceCount; ++i)
    if (m.zoneTraces[i] == t) return true;
  return false;
}

void ReciprocalView::SetColor(GLint location, float r, float g, float b) {
  glUniform4f(location, r, g, b, 1);
}

void ReciprocalView::UseSphereProgram() {
  const ShaderLibrary& s = *shaders_;
  const GLuint p = s.Get(Program::Sphere3d);
  glUseProgram(p);
  glBindVertexArray(sphereVao_.id());
  glUniform1f(s.Uniform(Program::Sphere3d, "scale"), extent > 0 ? zoom / extent : 0);
  // Uploaded with transposition: the shader multiplies by rotMx as stored.
  glUniformMatrix3fv(s.Uniform(Program::Sphere3d, "rotMx"), 1, GL_TRUE, pickMatrix.m);
  sphereTranslation_ = s.Uniform(Program::Sphere3d, "translation");
  sphereColor_ = s.Uniform(Program::Sphere3d, "color");
  sphereScale_ = s.Uniform(Program::Sphere3d, "sphereScale");
}

void ReciprocalView::UseLineProgram() {
  const ShaderLibrary& s = *shaders_;
  glUseProgram(s.Get(Program::Line3d));
  glBindVertexArray(lineVao_.id());
  glUniform1f(s.Uniform(Program::Line3d, "scale"), extent > 0 ? zoom / extent : 0);
  glUniformMatrix3fv(s.Uniform(Program::Line3d, "rotMx"), 1, GL_TRUE, pickMatrix.m);
  lineVertex_ = s.Uniform(Program::Line3d, "lineVertex");
  lineColor_ = s.Uniform(Program::Line3d, "color");
  lineThickness_ = s.Uniform(Program::Line3d, "thickness");
}

void ReciprocalView::SphereAt(const Vector3d& g) {
  glUniform3f(sphereTranslation_, g.x, g.y, g.z);
  glDrawElements(GL_TRIANGLES, kSphereIndexCount, GL_UNSIGNED_INT, nullptr);
  ++drawnSpheres;
}

void ReciprocalView::LineBetween(const Vector3d& a, const Vector3d& b) {
  // Column 0 the start, column 1 the end (column-major, untransposed).
  const float m[9] = {a.x, a.y, a.z, b.x, b.y, b.z, 0, 0, 0};
  glUniformMatrix3fv(lineVertex_, 1, GL_FALSE, m);
  glDrawArrays(GL_POINTS, 0, 1);
}

bool ReciprocalView::ConventionalReciprocalCell(const BravaisSolution& solution, int row,
                                                const Vector3d* primitive, Vector3d cell[3]) {
  using namespace latmath;
  const Vec3* a = solution.basis;
  const double volume = Triple(a[0], a[1], a[2]);
  if (!(std::fabs(volume) > 1e-12)) return false;
  // b_i . a_j = delta_ij.
  const Vec3 b[3] = {Scale(Cross(a[1], a[2]), 1 / volume), Scale(Cross(a[2], a[0]), 1 / volume),
                     Scale(Cross(a[0], a[1]), 1 / volume)};
  bool twice[3] = {false, false, false};
  switch (row) {
    case kCubicI: case kCubicF: case kTetragonalI: case kOrthorhombicI: case kOrthorhombicF:
      twice[0] = twice[1] = twice[2] = true;
      break;
    case kOrthorhombicC: case kMonoclinicC: {
      // The centred face: the face f (spanned by the two other axes p, q) whose half diagonal
      // (a_p + a_q) / 2 is a lattice vector, i.e. every primitive reciprocal vector has
      // h_p + h_q even. Its two reciprocal vectors are doubled.
      int face = -1;
      if (primitive) {
        for (int f = 0; f < 3 && face < 0; ++f) {
          const int p = (f + 1) % 3, q = (f + 2) % 3;
          bool even = true;
          for (int i = 0; i < 3; ++i) {
            const Vec3 g = FromFloat(primitive[i]);
            const long sum = std::lround(Dot(g, a[p])) + std::lround(Dot(g, a[q]));
            even = even && sum % 2 == 0;
          }
          if (even) face = f;
        }
      }
      if (face < 0 && row == kMonoclinicC && solution.symbol[0] == 'm') {
        if (solution.symbol[1] == 'A') face = 0;
        if (solution.symbol[1] == 'B') face = 1;
        if (solution.symbol[1] == 'C') face = 2;
      }
      if (face >= 0) twice[(face + 1) % 3] = twice[(face + 2) % 3] = true;
      break;
    }
    default:
      break;
  }
  for (int k = 0; k < 3; ++k) cell[k] = ToFloat(twice[k] ? Scale(b[k], 2) : b[k]);
  return true;
}

void ReciprocalView::DrawReciprocal(int solutionIndex, bool profileWidthMode) {
  drawnSpheres = drawnEdges = drawnNetLines = 0;
  lastProfileWidthMode_ = profileWidthMode;
  if (!model || !style || !shaders_ || !meshReady_) return;
  const PatternModel& m = *model;
  const int traceCount = std::clamp(int(m.traceCount), 0, kMaxTraces);
  pickMatrix = m.rotMx;

  // 1. Extent over both width kinds, whatever the mode, so that key M keeps the scale.
  float longest = 0;
  for (int i = 0; i < traceCount; ++i) {
    if (m.theta[i] > 0) {
      const float l = ReciprocalLength(m.theta[i], m.wavelength);
      for (int k = 1; k <= kMaxOrders; ++k)
        if (m.ordersOfReflection[i] & (1u << (k - 1))) longest = std::max(longest, float(k) * l);
    }
    longest = std::max(longest, PointLength(i, true));
  }
  extent = 1.2f * longest;

  // 2. Background.
  const Rgb3 bkg = Reversed(style->gnomonicBackground);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(bkg.c[0], bkg.c[1], bkg.c[2], 1);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);

  // 3. The origin.
  UseSphereProgram();
  glUniform1f(sphereScale_, kSphereScale);
  SetColor(sphereColor_, kOriginColor[0], kOriginColor[1], kOriginColor[2]);
  SphereAt({0, 0, 0});

  // 4. The points of the traces in the pick scope.
  const Rgb3 first = profileWidthMode ? Rgb3{{0.7f, 0.7f, 0.7f}} : Reversed(style->bandEdges);
  const Rgb3 higher = profileWidthMode
                          ? Rgb3{{0.35f, 0.35f, 0.35f}}
                          : Rgb3{{first.c[0] / 2, first.c[1] / 2, first.c[2] / 2}};
  const BandProposal& bp = m.bandProposal;
  const int scopeCount = m.tracePickScope == 2 ? std::clamp(int(m.zoneTraceCount), 0, kMaxTraces)
                                               : traceCount;
  for (int s = 0; s < scopeCount; ++s) {
    const int t = m.tracePickScope == 2 ? int(m.zoneTraces[s]) : s;
    if (t < 0 || t >= traceCount) continue;
    const float l = PointLength(t, profileWidthMode);
    if (!(l > 0)) continue;
    Rgb3 c = first;
    if (m.mode2D) {
      if (t == bp.reference) c = Of(kReferenceColor);
      if (t == bp.direction) c = Of(kDirectionColor);
      if (t == bp.target) c = Of(kTargetColor);
    } else {
      if (t == m.selectedTrace) c = Reversed(style->selectedTrace);
      if (t == m.previousTrace && t != m.selectedTrace) c = Reversed(style->previousTrace);
    }
    const bool hovered = t == m.hoveredTrace;
    if (hovered) glUniform1f(sphereScale_, kHoveredSphereScale);
    const Vector3d n = m.planeNormal[t];
    for (int k = 1; k <= kMaxOrders; ++k) {
      if (!(m.ordersOfReflection[t] & (1u << (k - 1)))) continue;
      if (k >= 2) c = higher;
      if (m.incorrectBand[t] == 1) c = Of(kIncorrectColor);
      SetColor(sphereColor_, c.c[0], c.c[1], c.c[2]);
      const Vector3d g = n * (float(k) * l);
      SphereAt(g);
      SphereAt(-g);
    }
    if (hovered) glUniform1f(sphereScale_, kSphereScale);
  }

  // 5. The reciprocal cell of the chosen solution.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  UseLineProgram();
  glUniform1f(lineThickness_, 2);
  SetColor(lineColor_, kCellEdgeColor[0], kCellEdgeColor[1], kCellEdgeColor[2]);
  const BravaisSolution* sol = m.selectedSolution;
  if (solutionIndex >= 0 && solutionIndex < kBravaisTypes && sol && sol->found) {
    Vector3d primitive[3];
    const Vector3d* prim = nullptr;
    if (lattice) {
      for (int k = 0; k < 3; ++k) primitive[k] = latmath::ToFloat(lattice->reciprocalBasis[k]);
      prim = primitive;
    }
    Vector3d b[3];
    if (ConventionalReciprocalCell(*sol, solutionIndex, prim, b)) {
      // The 12 edges: four along each basis vector, from the corners spanned by the other two.
      for (int axis = 0; axis < 3; ++axis) {
        const Vector3d& p = b[(axis + 1) % 3];
        const Vector3d& q = b[(axis + 2) % 3];
        const Vector3d corners[4] = {{0, 0, 0}, p, q, p + q};
        for (const Vector3d& c : corners) {
          LineBetween(c, c + b[axis]);
          ++drawnEdges;
        }
      }
    }
  }

  // 6. The "2D" construction.
  if (!m.mode2D) return;
  FitZoneNet();
  if (netCount <= 1) return;
  SetColor(lineColor_, kNetColor[0], kNetColor[1], kNetColor[2]);
  glUniform1f(lineThickness_, 1);
  const Vector3d e0 = netDirections[0], e1 = netDirections[1];
  const float l0 = netLengths[0], l1 = netLengths[1];
  for (int i = -10; i <= 10; ++i) {
    const Vector3d c = e0 * (float(i) * l0);
    LineBetween(c - e1 * kNetLineReach, c + e1 * kNetLineReach);
    ++drawnNetLines;
  }
  for (int j = -10; j <= 10; ++j) {
    const Vector3d c = e1 * (float(j) * l1);
    LineBetween(c - e0 * kNetLineReach, c + e0 * kNetLineReach);
    ++drawnNetLines;
  }
  auto valid = [&](int t) { return t >= 0 && t < traceCount; };
  const bool hasRef = valid(bp.reference), hasDir = valid(bp.direction),
             hasTarget = valid(bp.target);
  if (hasRef) {
    const Vector3d nr = m.planeNormal[bp.reference];
    glUniform1f(lineThickness_, 3);
    SetColor(lineColor_, kReferenceColor[0], kReferenceColor[1], kReferenceColor[2]);
    LineBetween(nr * -kNetLineReach, nr * kNetLineReach);
    if (hasDir) {
      const Vector3d nd = m.planeNormal[bp.direction];
      SetColor(lineColor_, kDirectionColor[0], kDirectionColor[1], kDirectionColor[2]);
      LineBetween(nd * -kNetLineReach, nd * kNetLineReach);
      glUniform1f(lineThickness_, 1.5f);
      const Vector3d gr = nr * ReciprocalLength(m.theta[bp.reference], m.wavelength);
      LineBetween(gr - nd * kNetLineReach, gr + nd * kNetLineReach);
    }
    if (hasTarget) {
      const Vector3d nt = m.planeNormal[bp.target];
      glUniform1f(lineThickness_, 3);
      SetColor(lineColor_, kTargetColor[0], kTargetColor[1], kTargetColor[2]);
      LineBetween(nt * -kNetLineReach, nt * kNetLineReach);
    }
  }
  if (hasRef && hasDir && hasTarget) {
    // Law of sines in the triangle origin, G_r, G_t with G_t - G_r along n_d.
    const Vector3d nr = m.planeNormal[bp.reference], nd = m.planeNormal[bp.direction],
                   nt = m.planeNormal[bp.target];
    const float sinTD = Sinf(AngleBetween(nt, nd));
    if (std::fabs(sinTD) > 1e-6f) {
      const float lr = ReciprocalLength(m.theta[bp.reference], m.wavelength);
      const Vector3d p = nt * (lr * Sinf(AngleBetween(nr, nd)) / sinTD);
      glDisable(GL_BLEND);
      UseSphereProgram();
      SetColor(sphereColor_, kPredictedColor[0], kPredictedColor[1], kPredictedColor[2]);
      SphereAt(p);
      SphereAt(-p);
    }
  }
}

int ReciprocalView::FitZoneNet() {
  netCount = 0;
  if (!model) return 0;
  const PatternModel& m = *model;
  const int zoneCount = std::min(int(m.zoneTraceCount), kNetZoneTraces);
  if (m.selectedPole < 0 || m.zoneTraceCount < 2) return 0;
  int usable = 0;
  for (int i = 0; i < zoneCount; ++i)
    if (m.theta[m.zoneTraces[i]] > 0.001f) ++usable;
  if (usable < 2) return 0;

  auto g = [&](int t) { return m.planeNormal[t] * ReciprocalLength(m.theta[t], m.wavelength); };
  int count = 0;
  auto add = [&](const Vector3d& v) {
    const float len = Length(v);
    if (!(len > 0)) return;
    candidates_[count] = {1 / len, v / len, count};
    ++count;
  };
  for (int i = 0; i < zoneCount; ++i) {
    const int u = m.zoneTraces[i];
    if (!(m.theta[u] > 0.00001f)) continue;
    for (int j = i + 1; j < zoneCount; ++j) {
      const int v = m.zoneTraces[j];
      if (!(m.theta[v] > 0.00001f)) continue;
      const Vector3d diff = g(u) - g(v), sum = g(u) + g(v);
      add(Length(diff) < Length(sum) ? diff : sum);
    }
  }
  for (int i = 0; i < zoneCount; ++i) {
    const int t = m.zoneTraces[i];
    if (m.theta[t] > 0.00001f) add(g(t));
  }
  if (count < 3) return 0;

  std::sort(candidates_.begin(), candidates_.begin() + count,
            [](const NetCandidate& a, const NetCandidate& b) {
              return a.spacing != b.spacing ? a.spacing > b.spacing : a.order < b.order;
            });
  // Keep the longest spacing of every direction: each surviving candidate removes the later
  // ones within half a degree of it.
  const float cosLimit = Cosf(DegToRad(0.5f));
  for (int l = 0; l < count; ++l) {
    if (!(candidates_[l].spacing > 0.001f)) continue;
    for (int k = l + 1; k < count; ++k)
      if (std::fabs(Dot(candidates_[k].direction, candidates_[l].direction)) > cosLimit)
        candidates_[k].spacing = 0;
  }
  netLengths[0] = 1 / candidates_[0].spacing;
  netDirections[0] = candidates_[0].direction;
  int n = 1;
  for (int k = 1; k < count; ++k) {
    if (!(candidates_[k].spacing > 0.01f)) continue;
    netLengths[n] = 1 / candidates_[k].spacing;
    netDirections[n] = candidates_[k].direction;
    ++n;
  }
  netCount = n - 1;
  return netCount;
}

int ReciprocalView::PickReciprocalPoint(float u, float v) const {
  if (extent < 0.001f || !model) return -1;
  const PatternModel& m = *model;
  const int traceCount = std::clamp(int(m.traceCount), 0, kMaxTraces);
  const float x = 2 * u - 1, y = 2 * v - 1;
  int best = -1;
  float bestZ = 0;
  // The first-order points as the last draw placed them: same scope, same width.
  for (int t = 0; t < traceCount; ++t) {
    if (!InScope(t)) continue;
    const float l = PointLength(t, lastProfileWidthMode_);
    if (!(l > 0)) continue;
    const Vector3d p = pickMatrix * (m.planeNormal[t] * (l * zoom / extent));
    for (const Vector3d& c : {p, -p}) {
      if (std::fabs(c.x - x) < kPickTolerance && std::fabs(c.y - y) < kPickTolerance &&
          (best < 0 || c.z < bestZ)) {
        best = t;
        bestZ = c.z;
      }
    }
  }
  return best;
}

void ReciprocalView::RotateByDrag(Matrix3d& R, float uPrev, float vPrev, float uNow, float vNow) {
  const double a = 3.0 * (vNow - vPrev), b = 3.0 * (uPrev - uNow);
  const float ca = Cosf(a), sa = Sinf(a), cb = Cosf(b), sb = Sinf(b);
  Matrix3d rx, ry;
  rx.m[0] = 1, rx.m[1] = 0, rx.m[2] = 0;
  rx.m[3] = 0, rx.m[4] = ca, rx.m[5] = -sa;
  rx.m[6] = 0, rx.m[7] = sa, rx.m[8] = ca;
  ry.m[0] = cb, ry.m[1] = 0, ry.m[2] = sb;
  ry.m[3] = 0, ry.m[4] = 1, ry.m[5] = 0;
  ry.m[6] = -sb, ry.m[7] = 0, ry.m[8] = cb;
  R = ry * (rx * R);
  // Many small turns add rounding; keep the rows orthonormal so that the frame's orthonormality
  // check (1e-5) never resets the orientation in the middle of a long drag.
  const Vector3d r0 = Normalize(R.Row(0));
  const Vector3d r1 = Normalize(R.Row(1) - r0 * Dot(R.Row(1), r0));
  const Vector3d r2 = Cross(r0, r1);
  const Vector3d rows[3] = {r0, r1, r2};
  for (int r = 0; r < 3; ++r) {
    R.m[3 * r] = rows[r].x;
    R.m[3 * r + 1] = rows[r].y;
    R.m[3 * r + 2] = rows[r].z;
  }
}

}  // namespace varnex
