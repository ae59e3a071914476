// Presentation: the window's back buffer has its first row at the bottom, windowTarget at the
// top, and the screen has always shown red and blue exchanged. A client area larger than the
// target shows black beyond it.
uniform sampler2D tex;
uniform ivec2 clientSize;
out vec4 fragColor;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 q = ivec2(p.x, clientSize.y - 1 - p.y);
  ivec2 size = textureSize(tex, 0);
  if (q.x >= size.x || q.y < 0 || q.y >= size.y) {
    fragColor = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  vec4 c = texelFetch(tex, q, 0);
  fragColor = vec4(c.b, c.g, c.r, 1.0);
}
