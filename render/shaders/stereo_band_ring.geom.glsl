layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
in float ringTheta[];
out vec2 offset;
flat out float ringRadius;
void main() {
  vec3 w = gl_in[0].gl_Position.xyz;
  if (w.z < 0.0) w = -w;
  float alpha = acos(clamp(w.z, -1.0, 1.0));
  float t = ringTheta[0];
  float r = abs(tan((alpha - t) / 2.0) - tan((alpha + t) / 2.0)) / 2.0;
  vec2 c = StereoFromSphere(w);
  const vec2 corners[4] = vec2[4](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, 1.0));
  for (int i = 0; i < 4; ++i) {
    gl_Position = vec4(c + corners[i] * r, -0.2, 1.0);
    offset = corners[i] * r;
    ringRadius = r;
    EmitVertex();
  }
  EndPrimitive();
}
