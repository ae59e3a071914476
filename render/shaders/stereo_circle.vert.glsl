// A great or small circle of the sphere in stereographic layout. Points near the antipode of
// the view axis collapse to the centre at depth 1, behind everything.
layout(location = 0) in vec2 circlePoint;
uniform mat3 rotMx;
uniform vec3 traceNormal;
uniform float theta;
void main() {
  vec3 x = normalize(traceNormal);
  mat3 frame = abs(x.z) > 0.99999 ? mat3(vec3(0.0, 1.0, 0.0), vec3(1.0, 0.0, 0.0), x)
                                  : CircleFrame(traceNormal);
  vec3 v = normalize(vec3(circlePoint, tan(theta)));
  vec3 w = transpose(rotMx) * (frame * v);
  if (w.z > -0.99)
    gl_Position = vec4(StereoFromSphere(w), theta != 0.0 ? -0.11 : -0.1, 1.0);
  else
    gl_Position = vec4(0.0, 0.0, 1.0, 1.0);
}
