// A square of half size 0.06 device units around each pole.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
in float poleType[];
in float poleFocus[];
out vec2 fragTexCoord;
flat out float fragType;
flat out float fragFocus;
void main() {
  const vec2 corners[4] = vec2[4](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 1.0));
  vec2 c = gl_in[0].gl_Position.xy;
  for (int i = 0; i < 4; ++i) {
    gl_Position = vec4(c + (corners[i] * 2.0 - 1.0) * 0.06, -0.2, 1.0);
    fragTexCoord = corners[i];
    fragType = poleType[0];
    fragFocus = poleFocus[0];
    EmitVertex();
  }
  EndPrimitive();
}
