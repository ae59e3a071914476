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

// Lambert's equal-area mapping: the unit vector v (v.z > -1) at q = v.xy sqrt(2 / (1 + v.z)); the
// upper hemisphere fills the disc of radius sqrt(2), the whole sphere that of radius 2.
vec2 EqualAreaFromSphere(vec3 v) { return v.xy * sqrt(2.0 / (1.0 + v.z)); }
vec3 SphereFromEqualArea(vec2 q) {
  float r2 = dot(q, q);
  return normalize(vec3(q * sqrt(max(1.0 - r2 / 4.0, 0.0)), 1.0 - r2 / 2.0));
}

// The Funk transform's integration along the great circle of plane normal n, as (sum, count)
// with the count starting at 1: of the pattern, 400 points over half the circle projected
// gnomonically through the PC (d and -d fall on the same point), where they lie on the pattern;
// of a stereographic image (the master pattern), its non-zero samples inside the disc on the
// upper hemisphere. The views and the sphere map integrate with these alone.
vec2 PatternCircleSum(sampler2D tex, vec3 n, vec3 pc, float yToX, float textureScale) {
  mat3 frame = CircleFrame(n);
  float sum = 0.0, count = 1.0;
  for (int k = 0; k < 400; ++k) {
    float i = float(k) * (3.14159265 / 400.0);
    vec2 g;
    if (GnomonicOnPattern(frame * vec3(sin(i), cos(i), 0.0), pc, yToX, g)) {
      sum += texture(tex, g * textureScale).r;
      count += 1.0;
    }
  }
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
