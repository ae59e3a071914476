// One edge of a band on the pattern: the small circle theta_k away from the trace's plane,
// projected through the pattern centre.
layout(location = 0) in vec2 arcPoint;
uniform vec4 traceNormalTheta;
uniform vec3 PC;
uniform vec2 scalePatt;
void main() {
  mat3 frame = CircleFrame(traceNormalTheta.xyz);
  vec3 d = frame * normalize(vec3(arcPoint, tan(traceNormalTheta.w)));
  vec2 g = PC.xy + d.xy * PC.z / d.z;
  gl_Position = vec4(vec2(g.x - 0.5, g.y - 0.5 / scalePatt.y) * scalePatt.x, -0.15, 1.0);
}
