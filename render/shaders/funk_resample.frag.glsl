// A view of a transform kept on the sphere: pixel p stands for the plane normal n = rotMx v(p)
// (detector frame), looked up in the equal-area map of the upper hemisphere (a plane's two
// normals n and -n have the same value), then scaled by the brightness and mapped on the range.
// The viewport shows the stereographic window windowCentre +- windowScale (the whole view:
// (0, 0) +- 1; the zoom: its centre +- 0.1).
in vec2 fragTexCoord;
uniform sampler2D tex;
uniform mat3 rotMx;
uniform float mapRadius;
uniform vec2 minmax;
uniform float pattBrightness;
uniform vec2 windowCentre;
uniform float windowScale;
out vec4 fragColor;
void main() {
  vec2 p = windowCentre + windowScale * (2.0 * fragTexCoord - 1.0);
  vec3 n = normalize(rotMx * SphereFromStereo(p));
  if (n.z < 0.0) n = -n;
  float raw = texture(tex, (EqualAreaFromSphere(n) / mapRadius + 1.0) * 0.5).r;
  float value = raw * pattBrightness;
  value = max((value - minmax.x) / (minmax.y - minmax.x), 0.0);
  fragColor = vec4(value, value, value, 1.0);
}
