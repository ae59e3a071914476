// Reciprocal-lattice view: sphere mesh, scene, cell edges and the zone net drawn.
#include "render/reciprocal_view.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "crystal/lattice_calculator.h"
#include "crystal/lattice_math.h"
#include "crystal/lattice_types.h"
#include "model/dialogs.h"
#include "model/trace_role.h"
#include "render/render_state.h"
#include "render/shader_library.h"

namespace varnex {

namespace {

// Draws a pattern's reciprocal lattice: spheres along the plane normals, the edges of the chosen
// cell and, in 2D mode, a zone net with a predicted point. Create builds the sphere mesh once and
// uploads it; DrawReciprocal then fixes rotation and scale in `picture` and runs the passes in
// order. UseSphereProgram and UseLineProgram select a program and store its uniform locations,
// which SphereAt, LineBetween and the colour calls depend on. DrawZoneConstruction relies on the
// line program and the blending that DrawCell leaves on.
constexpr float kSphereScale = 0.035f;
// 1.35 times the normal size, so the hovered trace stands out.
constexpr float kHoveredSphereScale = 0.04725f;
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

// Exchanges the first and third components to match the constants above, and makes the colour
// opaque.
Colour Reversed(const Colour& s) { return {s.b, s.g, s.r, 1}; }
Colour Of(const float (&c)[3]) { return {c[0], c[1], c[2], 1}; }

float AngleBetween(const Vector3d& a, const Vector3d& b) {
  // Rounding can push the product of two unit vectors slightly past 1, where the arc cosine has no
  // value; the clamp prevents that.
  return Acosf(std::clamp(Dot(Normalize(a), Normalize(b)), -1.0f, 1.0f));
}

}  // namespace

ReciprocalView::ReciprocalView() = default;

bool ReciprocalView::BuildSphereMesh(Dialogs* dialogs) {
  // Arrays from an earlier call are used again. The non-throwing new turns a lack of memory into a
  // message and false instead of an exception.
  if (!sphereVertices_) sphereVertices_.reset(new (std::nothrow) float[kSphereFloats]);
  if (!sphereIndices_) sphereIndices_.reset(new (std::nothrow) uint32_t[kSphereIndexCount]);
  if (!sphereVertices_ || !sphereIndices_) {
    meshReady_ = false;
    if (dialogs) dialogs->ShowMessage("Spehere data memory error");
    return false;
  }
  float* v = sphereVertices_.get();
  for (int i = 0; i < kSphereRings; ++i) {
    // Latitude falls from 90 degrees in steps of 5.625: ring 0 is the north pole and ring 16 the
    // equator.
    const double phi = kPi / 2 - i * double(kPi) / 32;
    for (int j = 0; j < kSphereMeridians; ++j) {
      // Steps of 22.5 degrees. The triangles below join neighbouring columns without wrapping
      // round, so the sphere closes where column 16 repeats column 0.
      const double lambda = j * double(kPi) / 8;
      const float p[3] = {float(std::cos(phi) * std::cos(lambda)),
                          float(std::cos(phi) * std::sin(lambda)), float(std::sin(phi))};
      float* out = v + 6 * (kSphereMeridians * i + j);
      // On a unit sphere the normal equals the position, so the same three floats are written
      // twice.
      for (int c = 0; c < 3; ++c) out[c] = out[3 + c] = p[c];
    }
  }
  // Two triangles per quad of a band, one on the bands touching the poles.
  uint32_t* idx = sphereIndices_.get();
  int n = 0;
  for (int r = 0; r < kSphereRings - 1; ++r) {
    for (int k = 0; k < kSphereMeridians - 1; ++k) {
      // `a` lies on ring r and `b` on the next ring at the same meridian; a + 1 and b + 1 are
      // their neighbours.
      const uint32_t a = kSphereMeridians * r + k, b = kSphereMeridians * (r + 1) + k;
      // On the first band a and a + 1 are both the pole, so this triangle would have no area. The
      // other one is left out on the last band for the same reason.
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
  // Two triangles per quad, less one on each end band, make 6 * (kSphereMeridians - 1) *
  // (kSphereRings - 2) indices. The draw call uses kSphereIndexCount, so the two must agree.
  meshReady_ = n == kSphereIndexCount;
  return meshReady_;
}

bool ReciprocalView::Create(const ShaderLibrary& shaders, Dialogs* dialogs) {
  // Kept as a pointer and read on each drawing, so the library has to outlive the view.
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
  // Each vertex takes 24 bytes: the position in the first 12, the normal in the next 12.
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
  // The index buffer binding is stored in the vertex array, so this has to happen while sphereVao_
  // is bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, sphereIbo_.id());
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, kSphereIndexCount * sizeof(uint32_t),
               sphereIndices_.get(), GL_STATIC_DRAW);

  // The ends of a line travel in a uniform; this buffer merely gives the draw call its one vertex.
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

void ReciprocalView::SetColor(GLint location, float r, float g, float b) {
  glUniform4f(location, r, g, b, 1);
}

void ReciprocalView::UseSphereProgram() {
  const ShaderLibrary& s = *shaders_;
  const GLuint p = s.Get(Program::Sphere3d);
  glUseProgram(p);
  glBindVertexArray(sphereVao_.id());
  // Without traces the extent is 0, and the scale becomes 0 instead of a division by zero. With a
  // longest vector of 0.5 the extent is 0.6, so at zoom 1 that point lies at 0.83.
  glUniform1f(s.Uniform(Program::Sphere3d, Uniform::scale), picture.extent > 0 ? picture.zoom / picture.extent : 0);
  // Uploaded with transposition: the shader multiplies by rotMx as stored.
  glUniformMatrix3fv(s.Uniform(Program::Sphere3d, Uniform::rotMx), 1, GL_TRUE, picture.pickMatrix.m);
  // The locations hold for this program, and the calls that use them act on the current program,
  // so SphereAt needs this method to have run last.
  sphereTranslation_ = s.Uniform(Program::Sphere3d, Uniform::translation);
  sphereColor_ = s.Uniform(Program::Sphere3d, Uniform::color);
  sphereScale_ = s.Uniform(Program::Sphere3d, Uniform::sphereScale);
}

void ReciprocalView::UseLineProgram() {
  const ShaderLibrary& s = *shaders_;
  glUseProgram(s.Get(Program::Line3d));
  glBindVertexArray(lineVao_.id());
  glUniform1f(s.Uniform(Program::Line3d, Uniform::scale), picture.extent > 0 ? picture.zoom / picture.extent : 0);
  glUniformMatrix3fv(s.Uniform(Program::Line3d, Uniform::rotMx), 1, GL_TRUE, picture.pickMatrix.m);
  // As with the spheres, LineBetween needs this program current when it uploads the two ends.
  lineVertex_ = s.Uniform(Program::Line3d, Uniform::lineVertex);
  lineColor_ = s.Uniform(Program::Line3d, Uniform::color);
  lineThickness_ = s.Uniform(Program::Line3d, Uniform::thickness);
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

// Inverts the solution's direct basis, then doubles those vectors whose odd multiples the centring
// forbids, so that the corners of the drawn cell fall on lattice points. `primitive` may be null.
// `cell` is written only when true is returned.
bool ReciprocalView::ConventionalReciprocalCell(const BravaisSolution& solution, int row,
                                                const Vector3d* primitive, Vector3d cell[3]) {
  using namespace latmath;
  const Vec3* a = solution.basis;
  const double volume = Triple(a[0], a[1], a[2]);
  // Written as a negation so that a volume that is not a number is refused along with a flat
  // basis.
  if (!(std::fabs(volume) > 1e-12)) return false;
  // b_i . a_j = delta_ij.
  const Vec3 b[3] = {Scale(Cross(a[1], a[2]), 1 / volume), Scale(Cross(a[2], a[0]), 1 / volume),
                     Scale(Cross(a[0], a[1]), 1 / volume)};
  bool twice[3] = {false, false, false};
  switch (row) {
    // Body centring needs h + k + l even and face centring needs h, k, l of equal parity. Either
    // way (1, 0, 0) is absent and (2, 0, 0) present, so all three vectors double.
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
            // The product of g with a direct axis is its index along that axis. Fitted bases are
            // inexact, so products of 1.02 and 0.97 are rounded to 1 and 1, whose sum is even.
            const long sum = std::lround(Dot(g, a[p])) + std::lround(Dot(g, a[q]));
            even = even && sum % 2 == 0;
          }
          if (even) face = f;
        }
      }
      // Without a primitive basis, or when no face passes the parity test, the monoclinic symbol
      // decides. The orthorhombic case has no such fallback and keeps its vectors undoubled.
      if (face < 0 && row == kMonoclinicC && solution.symbol[0] == 'm') {
        if (solution.symbol[1] == 'A') face = 0;
        if (solution.symbol[1] == 'B') face = 1;
        if (solution.symbol[1] == 'C') face = 2;
      }
      // Face 2 is spanned by axes 0 and 1, so those two double and the third stays as it is.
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
  // Reset ahead of the early return, so a call that draws nothing reports zero instead of the
  // previous counts.
  drawnSpheres = drawnEdges = drawnNetLines = 0;
  picture.profileWidthMode = profileWidthMode;
  picture.zoom = zoom;
  if (!model || !style || !shaders_ || !meshReady_) return;
  const PatternModel& m = *model;
  const int traceCount = std::clamp(int(m.traceCount), 0, kMaxTraces);
  // Both programs upload this one copy, so spheres and lines turn together.
  picture.pickMatrix = m.rotMx;

  // 1. Extent over both width kinds, whatever the mode, so that key M keeps the scale.
  float longest = 0;
  for (int i = 0; i < traceCount; ++i) {
    // A trace without a positive angle has no length from it; its profile width below may still
    // count.
    if (m.theta[i] > 0) {
      const float l = ReciprocalLength(m.theta[i], m.wavelength);
      for (int k = 1; k <= kMaxOrders; ++k)
        if (m.ordersOfReflection[i] & (1u << (k - 1))) longest = std::max(longest, float(k) * l);
    }
    longest = std::max(longest, ReciprocalPointLength(m, i, true));
  }
  // Leaves a margin of a fifth around the farthest point.
  picture.extent = 1.2f * longest;

  // 2. Background.
  const Colour bkg = Reversed(style->gnomonicBackground);
  glDisable(GL_CULL_FACE);
  BeginPass(bkg, DepthTest::Less);

  // 3. The origin.
  UseSphereProgram();
  // The size persists in the program between draws, so it is set once here and changed only around
  // a hovered trace.
  glUniform1f(sphereScale_, kSphereScale);
  SetColor(sphereColor_, kOriginColor[0], kOriginColor[1], kOriginColor[2]);
  SphereAt({0, 0, 0});

  DrawTracePoints(profileWidthMode);
  DrawCell(solutionIndex);
  if (m.mode2D) DrawZoneConstruction();
}

void ReciprocalView::DrawTracePoints(bool profileWidthMode) {
  const PatternModel& m = *model;
  const int traceCount = std::clamp(int(m.traceCount), 0, kMaxTraces);
  // 4. The points of the traces in the pick scope.
  const Colour first = profileWidthMode ? Colour{0.7f, 0.7f, 0.7f} : Reversed(style->bandEdges);
  const Colour higher = profileWidthMode
                          ? Colour{0.35f, 0.35f, 0.35f}
                          : Colour{first.r / 2, first.g / 2, first.b / 2};
  // Scope 2 draws just the traces listed for the zone; any other scope goes through all of them.
  const int scopeCount = m.tracePickScope == 2 ? std::clamp(int(m.zoneTraceCount), 0, kMaxTraces)
                                               : traceCount;
  for (int s = 0; s < scopeCount; ++s) {
    const int t = m.tracePickScope == 2 ? int(m.zoneTraces[s]) : s;
    // The zone list stores trace indices, and one that no longer fits the trace count is passed
    // over.
    if (t < 0 || t >= traceCount) continue;
    const float l = ReciprocalPointLength(m, t, profileWidthMode);
    // Skips a zero length and one that is not a number.
    if (!(l > 0)) continue;
    const TraceRole role = RoleOfTrace(m, t);
    Colour c = role == TraceRole::Plain
                   ? first
                   : Reversed(TraceRoleColour(role, {}, style->selectedTrace, style->previousTrace));
    const bool hovered = t == m.hoveredTrace;
    if (hovered) glUniform1f(sphereScale_, kHoveredSphereScale);
    const Vector3d n = m.planeNormal[t];
    for (int k = 1; k <= kMaxOrders; ++k) {
      // Bit k - 1 stands for order k: a mask of 5 draws orders 1 and 3 and skips 2.
      if (!(m.ordersOfReflection[t] & (1u << (k - 1)))) continue;
      // The role colour reaches order 1 alone. A selected trace with orders 1 and 2 shows its
      // first pair in the selection colour and its second in the dimmed one, unless the band is
      // marked incorrect, which overrides both.
      if (k >= 2) c = higher;
      if (m.incorrectBand[t] == 1) c = Of(kIncorrectColor);
      SetColor(sphereColor_, c.r, c.g, c.b);
      // With l = 0.3 the second order lies at 0.6 along the normal. Each order is drawn at both
      // signs, since a plane's normal can point either way.
      const Vector3d g = n * (float(k) * l);
      SphereAt(g);
      SphereAt(-g);
    }
    // Puts the common size back for the next trace and for the predicted point, which does not set
    // one.
    if (hovered) glUniform1f(sphereScale_, kSphereScale);
  }
}

void ReciprocalView::DrawCell(int solutionIndex) {
  const PatternModel& m = *model;
  // 5. The reciprocal cell of the chosen solution.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  UseLineProgram();
  glUniform1f(lineThickness_, 2);
  SetColor(lineColor_, kCellEdgeColor[0], kCellEdgeColor[1], kCellEdgeColor[2]);
  const BravaisSolution* sol = m.selectedSolution;
  // The index picks the centring rule and selectedSolution supplies the basis, so both have to
  // describe the same solution.
  if (solutionIndex >= 0 && solutionIndex < kBravaisTypes && sol && sol->found) {
    Vector3d primitive[3];
    const Vector3d* prim = nullptr;
    // Without a lattice the pointer stays null, and the centred face can come only from the
    // solution's symbol.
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
        // Four parallel edges start at these corners on each of three axes, which gives the 12
        // edges with none drawn twice.
        const Vector3d corners[4] = {{0, 0, 0}, p, q, p + q};
        for (const Vector3d& c : corners) {
          LineBetween(c, c + b[axis]);
          ++drawnEdges;
        }
      }
    }
  }
}

void ReciprocalView::DrawZoneConstruction() {
  const PatternModel& m = *model;
  const int traceCount = std::clamp(int(m.traceCount), 0, kMaxTraces);
  const BandProposal& bp = m.bandProposal;
  // 6. The "2D" construction.
  FitZoneNet(m, net);
  // A net needs two directions; with fewer, the rest of the construction is left out too.
  if (net.count <= 1) return;
  SetColor(lineColor_, kNetColor[0], kNetColor[1], kNetColor[2]);
  glUniform1f(lineThickness_, 1);
  const Vector3d e0 = net.directions[0], e1 = net.directions[1];
  const float l0 = net.lengths[0], l1 = net.lengths[1];
  // 21 parallel lines, the middle one through the origin. With the second family they cross at
  // whole multiples of the two net vectors.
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
  // Rejects negative indices as well as those past the last trace, so a missing role just leaves
  // out its lines.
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
      // The end of the reference vector. The thinner line through it along the direction normal
      // holds every point G_r + s * n_d, and the target vector must end on it.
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
    // When target and direction are nearly parallel, their lines do not meet at a usable point and
    // the quotient would grow without bound.
    if (std::fabs(sinTD) > 1e-6f) {
      const float lr = ReciprocalLength(m.theta[bp.reference], m.wavelength);
      // With a reference of length 0.4 along x, the direction along y and the target at 45 degrees
      // between them, the length is 0.4 * 1 / 0.7071 = 0.566. The point is then (0.4, 0.4), on the
      // line through G_r.
      const Vector3d p = nt * (lr * Sinf(AngleBetween(nr, nd)) / sinTD);
      glDisable(GL_BLEND);
      // The line program is still current, so the sphere program and its locations have to be
      // selected again before the colour and the points.
      UseSphereProgram();
      SetColor(sphereColor_, kPredictedColor[0], kPredictedColor[1], kPredictedColor[2]);
      SphereAt(p);
      SphereAt(-p);
    }
  }
}

}  // namespace varnex
