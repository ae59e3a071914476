// Shared geometry of the sphere views: stereographic mapping, circle frames, gnomonic sampling.

// Unit vector of the stereographic point p (the inverse of StereoFromSphere).
vec3 SphereFromStereo(vec2 p) {
  float alpha = atan(length(p));
  float z = cos(2.0 * alpha);
  return normalize(vec3(p * (1.0 + z), z));
}

vec2 StereoFromSphere(vec3 v) { return v.xy / (1.0 + v.z); }

// Columns z, y, x of the frame whose third axis is n: frame * (sin t, cos t, 0) runs along the
// great circle with pole n, frame * normalize(sin t, cos t, tan theta) along the small circle
// theta away from it.
mat3 CircleFrame(vec3 n) {
  vec3 x = normalize(n);
  // A normal exactly on the z axis has no (x.y, -x.x) direction; any frame around it will do.
  if (x.x == 0.0 && x.y == 0.0) return mat3(vec3(0.0, 1.0, 0.0), vec3(1.0, 0.0, 0.0), x);
  vec3 y = normalize(vec3(x.y, -x.x, 0.0));
  vec3 z = normalize(cross(x, y));
  return mat3(z, y, x);
}

// Gnomonic projection of the detector-frame direction u through the pattern centre; true when
// the point lies on the pattern [0, 1] x [0, 1 / y_to_x].
bool GnomonicOnPattern(vec3 u, vec3 pc, float yToX, out vec2 g) {
  g = u.xy * pc.z / u.z + pc.xy;
  return g.x > 0.0 && g.x < 1.0 && g.y * yToX > 0.0 && g.y * yToX < 1.0;
}

// The tangent of the widest angle between the screen normal and a direction to the pattern (its
// farthest corner); pc.z != 0.
float PatternFarTan(vec3 pc, float yToX) {
  vec2 x = vec2(-pc.x, 1.0 - pc.x);
  vec2 y = vec2(-pc.y, 1.0 / yToX - pc.y);
  return sqrt(max(x.x * x.x, x.y * x.y) + max(y.x * y.x, y.y * y.y)) / abs(pc.z);
}

// The cosine of the widest angle between the screen normal and a direction that GnomonicOnPattern
// takes (the pattern's farthest corner), less a margin that keeps the bound below on the safe side
// of rounding; 0 when no such angle bounds it.
float PatternConeCos(vec3 pc, float yToX) {
  if (pc.z == 0.0) return 0.0;
  float far = PatternFarTan(pc, yToX);
  return max(inversesqrt(1.0 + far * far) - 1e-3, 0.0);
}

// The steps k in [0, n) of the loop whose step numbers lie from lo to hi (either may lie outside
// [0, n): the loop is periodic), as two ranges [x, y) and [z, w) in increasing order; the whole
// loop when the span covers it or is not finite.
ivec4 StepRanges(float lo, float hi, int n) {
  ivec4 all = ivec4(0, n, n, n);
  float shift = floor(lo / float(n)) * float(n);
  lo -= shift;
  hi -= shift;
  if (!(hi - lo + 1.0 < float(n)) || lo < 0.0) return all;
  int l = int(lo), h = int(hi) + 1;
  if (h <= n) return ivec4(l, h, n, n);
  return ivec4(0, h - n, l, n);
}

// The steps k (of n per period) whose points frame * (sin a, cos a, t), a = k * period / n, can
// reach the pattern: those with R cos(a - phi) >= q, where (A, B) = R (sin phi, cos phi) are the
// z parts of the frame's first two columns, or, when both d and -d project (halfTurn, the period
// pi), those with |R cos(a - phi)| >= q. Returned as StepRanges, every other step falling outside
// the pattern: summing over them in order adds exactly what the whole loop adds.
ivec4 PatternSteps(float A, float B, float q, int n, bool halfTurn) {
  float R = sqrt(A * A + B * B);
  if (!(q > -R)) return ivec4(0, n, n, n);       // every point (also: a bound that is not finite)
  if (q >= R) return ivec4(n, n, n, n);          // none
  float period = halfTurn ? 3.14159265 : 2.0 * 3.14159265;
  float w = acos(q / R);
  float phi = atan(A, B);
  return StepRanges(floor((phi - w) * float(n) / period) - 1.0,
                    ceil((phi + w) * float(n) / period) + 1.0, n);
}

// Where the great circle frame * (sin i, cos i, 0) can lie on the pattern grown by `margin`: the
// circle projects onto a line of the pattern's plane, clipped here by the grown pattern; its ends
// give the arc of i from `from` to `to` (modulo pi: d and -d project alike). Returns 0 when the
// line misses, 1 with the arc, 2 when no line bounds it.
int PatternLineArc(mat3 frame, vec3 pc, float yToX, float margin, out float from, out float to) {
  from = to = 0.0;
  vec3 x = frame[2];
  float ab = x.x * x.x + x.y * x.y;
  if (pc.z == 0.0 || !(yToX > 0.0) || !(ab > 1e-12)) return 2;
  // The line: x.x (g.x - pc.x) + x.y (g.y - pc.y) + x.z pc.z = 0, from p0 along (-x.y, x.x).
  vec2 p0 = pc.xy - (x.z * pc.z / ab) * x.xy;
  vec2 dir = vec2(-x.y, x.x);
  vec2 low = vec2(-margin), high = vec2(1.0, 1.0 / yToX) + margin;
  float t0 = -1e30, t1 = 1e30;
  for (int c = 0; c < 2; ++c) {
    if (abs(dir[c]) < 1e-9) {
      if (p0[c] < low[c] || p0[c] > high[c]) return 0;
      continue;
    }
    float ta = (low[c] - p0[c]) / dir[c], tb = (high[c] - p0[c]) / dir[c];
    t0 = max(t0, min(ta, tb));
    t1 = min(t1, max(ta, tb));
  }
  if (!(t0 <= t1)) return t0 > t1 ? 0 : 2;
  // The angle of the direction through a point g of the line, taken modulo pi from that of the
  // first end: the segment's points run over the arc from 0 to span, or (when the middle lies
  // past span) over the other arc, from span back to pi.
  const float pi = 3.14159265;
  vec3 w1 = vec3(p0 + t0 * dir - pc.xy, pc.z), w2 = vec3(p0 + t1 * dir - pc.xy, pc.z);
  vec3 wm = vec3(p0 + 0.5 * (t0 + t1) * dir - pc.xy, pc.z);
  float i1 = atan(dot(w1, frame[0]), dot(w1, frame[1]));
  float span = mod(atan(dot(w2, frame[0]), dot(w2, frame[1])) - i1, pi);
  float mid = mod(atan(dot(wm, frame[0]), dot(wm, frame[1])) - i1, pi);
  from = i1;
  to = i1 + span;
  if (mid > span) {
    from = i1 + span;
    to = i1 + pi;
  }
  return 1;
}

int StepCount(ivec4 r) { return r.y - r.x + r.w - r.z; }

// The steps k of n over half the great circle frame * (sin i, cos i, 0), i = k pi / n, that can
// lie on the pattern: the arc of PatternLineArc (the pattern grown by a margin for rounding), a
// step wider each side, never more than the cone's steps (PatternSteps), which it falls back on.
ivec4 GreatCircleSteps(mat3 frame, vec3 pc, float yToX, int n) {
  ivec4 cone = PatternSteps(frame[0].z, frame[1].z, PatternConeCos(pc, yToX), n, true);
  float from, to;
  int found = PatternLineArc(frame, pc, yToX, 1e-3, from, to);
  if (found == 0) return ivec4(n, n, n, n);
  if (found == 2) return cone;
  const float pi = 3.14159265;
  ivec4 r = StepRanges(floor(from * float(n) / pi) - 1.0, ceil(to * float(n) / pi) + 1.0, n);
  return StepCount(r) <= StepCount(cone) ? r : cone;
}

// The steps k of n round the small circle frame * normalize(sin a, cos a, tan theta), a =
// k 2 pi / n, that can lie on the pattern in front of the screen (pc.z > 0), within the cone's
// steps `cone`: the point of step k is theta away from the great circle's point u(a) = frame *
// (sin a, cos a, 0), so u(a) lies within theta of the pattern's directions, in front of the
// screen, and projects within pc.z theta / cos^2(widest angle + theta) of the pattern (the
// gnomonic scale grows no faster). Of the arc of PatternLineArc with that margin, the half turn
// in front.
ivec4 SmallCircleSteps(mat3 frame, float tanTheta, vec3 pc, float yToX, int n, ivec4 cone) {
  if (!(pc.z > 0.0)) return cone;
  float theta = abs(atan(tanTheta));
  float beta = atan(PatternFarTan(pc, yToX)) + theta;
  if (!(beta < 1.4)) return cone;
  float c = cos(beta);
  float from, to;
  int found = PatternLineArc(frame, pc, yToX, 1e-3 + 1.01 * pc.z * theta / (c * c), from, to);
  if (found == 0) return ivec4(n, n, n, n);
  if (found == 2) return cone;
  const float pi = 3.14159265;
  float mid = 0.5 * (from + to);
  if (frame[0].z * sin(mid) + frame[1].z * cos(mid) < 0.0) {
    from += pi;
    to += pi;
  }
  ivec4 r = StepRanges(floor(from * float(n) / (2.0 * pi)) - 1.0,
                       ceil(to * float(n) / (2.0 * pi)) + 1.0, n);
  return StepCount(r) <= StepCount(cone) ? r : cone;
}

// Lambert's equal-area mapping: the unit vector v (v.z > -1) at q = v.xy sqrt(2 / (1 + v.z)); the
// upper hemisphere fills the disc of radius sqrt(2), the whole sphere that of radius 2.
vec2 EqualAreaFromSphere(vec3 v) { return v.xy * sqrt(2.0 / (1.0 + v.z)); }
vec3 SphereFromEqualArea(vec2 q) {
  float r2 = dot(q, q);
  return normalize(vec3(q * sqrt(max(1.0 - r2 / 4.0, 0.0)), 1.0 - r2 / 2.0));
}

// Step k of the 400 over half the great circle of PatternCircleSum, added where it lies on the
// pattern.
void AddGreatCirclePoint(sampler2D tex, mat3 frame, int k, vec3 pc, float yToX, float textureScale,
                         inout float sum, inout float count) {
  float i = float(k) * (3.14159265 / 400.0);
  vec2 g;
  if (GnomonicOnPattern(frame * vec3(sin(i), cos(i), 0.0), pc, yToX, g)) {
    sum += texture(tex, g * textureScale).r;
    count += 1.0;
  }
}

// The Funk transform's integration along the great circle of plane normal n, as (sum, count)
// with the count starting at 1: of the pattern, 400 points over half the circle projected
// gnomonically through the PC (d and -d fall on the same point), where they lie on the pattern;
// of a stereographic image (the master pattern), its non-zero samples inside the disc on the
// upper hemisphere. The views and the sphere map integrate with these alone; the pattern's sum
// visits only the steps that can reach the pattern (GreatCircleSteps).
vec2 PatternCircleSum(sampler2D tex, vec3 n, vec3 pc, float yToX, float textureScale) {
  mat3 frame = CircleFrame(n);
  float sum = 0.0, count = 1.0;
  ivec4 r = GreatCircleSteps(frame, pc, yToX, 400);
  for (int k = r.x; k < r.y; ++k)
    AddGreatCirclePoint(tex, frame, k, pc, yToX, textureScale, sum, count);
  for (int k = r.z; k < r.w; ++k)
    AddGreatCirclePoint(tex, frame, k, pc, yToX, textureScale, sum, count);
  return vec2(sum, count);
}

vec2 StereoImageCircleSum(sampler2D tex, vec3 n) {
  mat3 frame = CircleFrame(n);
  float sum = 0.0, count = 1.0;
  for (int k = 0; k < 400; ++k) {
    float i = float(k) * (3.14159265 / 400.0);
    vec3 d = normalize(frame * vec3(-sin(i), cos(i), 0.0));
    vec2 s = StereoFromSphere(d);
    if (length(s) < 1.0 && d.z >= 0.0) {
      float value = texture(tex, (s + 1.0) / 2.0).r;
      if (value > 0.0) {
        sum += value;
        count += 1.0;
      }
    }
  }
  return vec2(sum, count);
}

// Step k of the 2880 round the small circle of SmallCircleSum, added where it lies on the pattern.
void AddSmallCirclePoint(sampler2D tex, mat3 frame, int k, float tanTheta, vec3 pc, float yToX,
                         float textureScale, inout float sum, inout float count) {
  float a = float(k) * (2.0 * 3.1415926592 / 2880.0);
  vec3 d = frame * normalize(vec3(sin(a), cos(a), tanTheta));
  vec2 g;
  if (d.z > 0.0 && GnomonicOnPattern(d, pc, yToX, g)) {
    sum += texture(tex, g * textureScale).r;
    count += 1.0;
  }
}

// The band profile's sum along the small circle theta (tanTheta) away from the plane of normal
// n, as (sum, count): 2880 points round the circle where they lie on the pattern in front of the
// screen. Since d.z = (A sin a + B cos a + C tan theta) / sqrt(1 + tan^2 theta), only the arc
// where it reaches the pattern's cone is visited, and of it only the arc of SmallCircleSteps.
vec2 SmallCircleSum(sampler2D tex, vec3 n, float tanTheta, vec3 pc, float yToX,
                    float textureScale) {
  mat3 frame = CircleFrame(n);
  float sum = 0.0, count = 0.0;
  float q = PatternConeCos(pc, yToX) * sqrt(1.0 + tanTheta * tanTheta) - frame[2].z * tanTheta;
  ivec4 r = SmallCircleSteps(frame, tanTheta, pc, yToX, 2880,
                             PatternSteps(frame[0].z, frame[1].z, q, 2880, false));
  for (int k = r.x; k < r.y; ++k)
    AddSmallCirclePoint(tex, frame, k, tanTheta, pc, yToX, textureScale, sum, count);
  for (int k = r.z; k < r.w; ++k)
    AddSmallCirclePoint(tex, frame, k, tanTheta, pc, yToX, textureScale, sum, count);
  return vec2(sum, count);
}
