// Shared by the two panel frames: content coordinates and the close cross of the title bar.

// c.y < 0 is the title bar; c runs from 0 to 1 over the content.
vec2 ContentCoord(vec2 f, float barThick) { return vec2(f.x, f.y * (1.0 + barThick) - barThick); }

float SegmentDistance(vec2 p, vec2 a, vec2 b) {
  vec2 pa = p - a, ba = b - a;
  float h = clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
  return length(pa - ba * h);
}

// Coverage of the white close cross centred in the last bar-height square of the bar. Distances
// are measured in content-height units (x scaled by ratio), so the cross is square on screen.
float CloseCross(vec2 c, float barThick, float ratio) {
  float h = 0.6 * barThick / 2.0;
  vec2 centre = vec2(1.0 - (barThick / 2.0) / ratio, -barThick / 2.0);
  vec2 q = vec2((c.x - centre.x) * ratio, c.y - centre.y);
  float d = min(SegmentDistance(q, vec2(-h, -h), vec2(h, h)), SegmentDistance(q, vec2(-h, h), vec2(h, -h)));
  float stroke = 0.08 * barThick;
  return 1.0 - smoothstep(stroke, stroke + 0.0025, d);
}
