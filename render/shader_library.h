// Every GLSL program of Varnex, compiled and linked once when the context is created.
//
// Conventions every program shares (callers rely on them):
// - Device y = -1 is the top row of a render target; the screen shows row 0 at the top.
// - The screen exchanges red and blue (see RenderContext::PresentFrame). A colour taken from a
//   uniform or attribute is written as (b, g, r), so it is passed in the order it is shown.
//   Exceptions: the text programs, the 3D programs (sphere3d, line3d) and the constant colours
//   noted below write unexchanged.
// - At most one texture, "tex", on unit 0. Uniform locations are taken once when the library
//   links (Uniform() below); unset uniforms keep their last value (0 after linking).
// - "rotMx" is a mat3 uploaded untransposed from the row-major Matrix3d, so the shader's rotMx is
//   M^T: rotMx * v is FromViewFrame, transpose(rotMx) * v is ToViewFrame. Exception: sphere3d
//   and line3d take it uploaded with transposition (shader rotMx = M).
// - "projection" (vec4 x0, w, y0, h) maps a caller point (x, y) to device
//   (x * 2 / w - 1 - x0, y * 2 / h - 1 - y0); sizes scale by (2 / w, 2 / h).
// - A "point" input is one vec3 at attribute 0 (RenderContext::pointVertexArray), expanded by
//   the geometry stage into a quad over the whole viewport with fragTexCoord (0, 0) at device
//   (-1, -1) (the top-left) and (1, 1) at (1, 1).
// - Thick lines: half width 0.0025 * "thickness" device units; opacity sin(pi * across) * alpha.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstddef>

#include "render/gl_handle.h"

namespace varnex {

enum class Program : int {
  // --- Stereographic view ------------------------------------------------------------------
  // in 0: vec3 position, 1: vec2 texcoord (full-view quad, two triangles).
  // "z_pos" float, "tex", "textureScale" float, "y_to_x" float, "rotMx" mat3, "PC" vec3,
  // "pattBrightness" float, "bkgColor" vec3. Samples the pattern gnomonically at every pixel of an
  // 800 x 800 target (the pixel position, not the quad, gives the direction). Off-pattern pixels
  // write (bkgColor, 0).
  StereoPattern,
  // in 0: vec2 point on the unit circle (draw as GL_LINE_STRIP / GL_LINES / GL_LINE_LOOP).
  // "rotMx" mat3, "traceNormal" vec3, "theta" float (0: great circle), "thickness" float,
  // "vertColor4" vec4, "dottedLine" float (> 0: dotted, x sin(4 pi along)).
  StereoCircle,
  // in 0: vec3 quad corner (+-0.05), 1: vec2 texcoord (markerQuad, 6 vertices).
  // "rotMx" mat3, "sign" float, "pole3D" vec3, "poleColor4" vec4 (rgb unexchanged, a = 1 draws the
  // focus ring), "focusCircleColor" vec4 (unexchanged), "symmetryType" int (0, 2, 3, 4, 6).
  StereoPoleMarker,
  // --- Gnomonic view -----------------------------------------------------------------------
  // in 0: vec4 (x, y, pole type 0|2, focus 0|1) pattern units, GL_POINTS.
  // "scalePatt" vec2 (gnomonicScale, y_to_x). "poleColor3" is declared but the colours are
  // constants: white disc (type 0), red disc (type 2), yellow focus ring, as shown on screen.
  GnomonicPole,
  // in 0: vec4 (x0, y0, a, b), 1: vec3 colour, 2: float width (0 = invisible), GL_POINTS.
  // "scalePatt" vec2. Segment (x0, y0) -+ 5 (a, b), depth -0.05.
  GnomonicTrace,
  // in 0: vec2 arc point (edgeArc), GL_LINE_STRIP.
  // "traceNormalTheta" vec4 (normal xyz, theta_k), "PC" vec3, "scalePatt" vec2, "thickness" float,
  // "vertColor4" vec4, "dottedLine" float (> 0: x (sin(8 pi along) + 0.2)). Depth -0.15.
  GnomonicConic,
  // --- Funk transform ----------------------------------------------------------------------
  // in: point. "tex", "textureScale", "y_to_x", "rotMx" mat3, "PC" vec3, "minmax" vec2,
  // "pattBrightness". Grey transform value, depth 0.
  FunkStereo,
  // in 0: vec3 unit vector, 1: vec3 colour, 2: float size, GL_POINTS. "rotMx". Depth -0.15.
  StereoPoleDot,
  // in 0: vec3 unit vector, 1: vec3 colour (unused), 2: float angular radius, GL_POINTS.
  // "rotMx". Green ring (constant (0, 0.6, 0)), depth -0.2.
  StereoBandRing,
  // in: point. "tex", "textureScale", "y_to_x", "rotMx", "PC", "pattBrightness", "polePos" vec2.
  // Transform value in red over +-0.1 stereographic units around polePos (for a float target).
  FunkZoom,
  // in: point. "tex", "minmaxRGB" vec3 (lower, upper, -), "polePos" vec2, "circleXY_D" vec3.
  // Viridis map, centre disc and band-edge circle (constant colours, unexchanged).
  ZoomDisplay,
  // in 0: vec3 unit vector (segment end), 1: vec3 colour, 2: float width (unused), GL_LINES.
  // "rotMx". Output (across * c, colour.r * c, colour.g * c, c), c = sin(pi * across).
  StereoGreatCircle,
  // --- Master pattern ----------------------------------------------------------------------
  // in: point. "tex", "rotMx", "minmax" (unused), "pattBrightness" (unused). Depth 0.
  MasterFunkStereo,
  // in: point. "tex", "rotMx", "pattBrightness" (unused). Quad u = polar angle / pi, v = azimuth / pi.
  MasterFunkAngular,
  // --- Reciprocal lattice 3D ---------------------------------------------------------------
  // in 0: vec3 position, 1: vec3 normal (unit sphere mesh, GL_TRIANGLES).
  // "scale" float, "sphereScale" float, "rotMx" mat3 (uploaded WITH transposition),
  // "translation" vec3, "color" vec4 (unexchanged). Device = rotMx * translation * scale +
  // position * sphereScale; depth = 0.1 * that z (smaller z in front).
  Sphere3d,
  // in: one dummy point, GL_POINTS. "thickness" float, "lineVertex" mat3 (column 0 start,
  // column 1 end, uploaded untransposed), "scale", "rotMx" (with transposition), "color" vec4.
  Line3d,
  // --- Panel frames ------------------------------------------------------------------------
  // in: point. "tex", "barThick" float, "barColor" vec3, "closeButton" float.
  CirclePanel,
  // in: point. "tex", "barThick", "barColor", "ratio" float (width / height), "closeButton".
  RectPanel,
  // in 0: vec2 device point, GL_LINES / GL_LINE_STRIP. "thickness" (pixels), "windowSize" vec2,
  // "vertColor4" vec4. Depth -0.15.
  ScreenLine,
  // --- Image processing --------------------------------------------------------------------
  // in: point. "tex". 5 x 5 Sobel magnitude of red, output grey 1 - 1.5 s (dark edges on white).
  SobelEdge,
  // in 0: vec4 (plane normal xyz, row number), GL_POINTS, into a 1024 x 1024 float target.
  // "tex", "PC", "textureScale", "y_to_x", "thetaRange" float (degrees). Red = -(mean profile).
  ProfileSampler,
  // in 0: vec4 row record as above, GL_POINTS. "tex" (the profile texture), "pts" int (odd
  // window length), "thetaRange" (unused). Red = sliding least-squares slope.
  ProfileDerivative,
  // --- Text (see render/text.h; colours unexchanged) -----------------------------------------
  // in 0: float code, 1: vec3 (x, y, size), 2: vec4 colour. "projection" vec4, "tex".
  TextProjected,
  // in as TextProjected, positions in device units. "tex". Negative codes carry an overbar.
  TextPlain,
  // --- Controls: in 0: vec3 top-left corner, 1: vec2 size (GUI frame), GL_POINTS ------------
  // "projection" vec4, "orgXY" vec2 (added to the corner), "buttonColor" vec3.
  ButtonBox,
  // + "cursPos" float (caret at u, -1 none), "buddy" float (> 0: spin arrows).
  ComboBox,
  // + "radioButton" float (> 0: radio). Blue component in (0.48, 0.88): checked.
  CheckRadio,
  // + "sliderPos" float (knob centre, 0..1 of the width).
  Slider,
  // "projection", "orgXY" only: translucent black box with a grey rim.
  PanelBox,
  // --- Presentation (RenderContext::PresentFrame) ------------------------------------------
  // in: point. "tex" (windowTarget colour), "clientSize" ivec2. Flips rows, exchanges r and b.
  Present,
  // --- Gnomonic view image and overlay (GnomonicView) -------------------------------------
  // in 0: vec3 point, GL_POINTS. "tex", "scalePatt", "textureScale", "pattBrightness".
  GnomonicImage,
  // in 0: vec2 pattern point, GL_LINES. "scalePatt", "viewSize" vec2 (pixels), "lineWidth" float,
  // "vertColor4", "dashPattern" float.
  GnomonicOverlay,
  // --- Funk transform copies and its sphere map (FunkView, FunkSphere) ---------------------
  // No vertex data: a full-view GL_TRIANGLE_STRIP of 4. "tex": copied as it is.
  FunkCopy,
  // As FunkCopy, into the sphere map. "tex", "mapRadius", "usedRadius", "textureScale",
  // "y_to_x", "PC".
  FunkSpherePattern,
  // As FunkSpherePattern from a stereographic image: "tex", "mapRadius", "usedRadius".
  FunkSphereMaster,
  // The view from the map: "tex", "mapRadius", "rotMx", "pattBrightness",
  // "minmax", "windowCentre" vec2, "windowScale" float.
  FunkResample,
  Count
};

constexpr int kProgramCount = static_cast<int>(Program::Count);

// The uniforms the programs declare, by their GLSL names.
enum class Uniform : int {
  PC, barColor, barThick, bkgColor, buddy, buttonColor, circleXY_D, clientSize, closeButton,
  color, cursPos, dashPattern, dottedLine, focusCircleColor, lineVertex, lineWidth, mapRadius,
  minmax, minmaxRGB, orgXY, pattBrightness, pole3D, poleColor4, polePos, projection, pts,
  radioButton, ratio, rotMx, scale, scalePatt, sign, sliderPos, sphereScale, symmetryType, tex,
  textureScale, theta, thetaRange, thickness, traceNormal, traceNormalTheta, translation,
  usedRadius, vertColor4, viewSize, windowCentre, windowScale, windowSize, y_to_x, z_pos,
  Count
};

constexpr int kUniformCount = static_cast<int>(Uniform::Count);

// The uniform's GLSL name.
const char* UniformName(Uniform u);

// The program's name as used in diagnostics ("stereoPattern", ...).
const char* ProgramName(Program p);

class ShaderLibrary {
 public:
  enum class Stage { Vertex, Geometry, Fragment };

  // Compiles and links every program; returns true when all of them linked. Failures are written
  // to stderr with the program's name and the driver's log; the failed program's handle stays in
  // its slot (it draws nothing).
  bool BuildShaderLibrary();

  // One stage from source pieces joined after "#version 330 core". On failure `name` and the log
  // go to stderr. Returns the shader handle in every case; *ok reports the compile status.
  static GLuint CompileStage(Stage kind, const char* const* pieces, int pieceCount,
                             const char* name, bool* ok);
  // Links vertex (+ optional geometry, nullptr or "" for none) + fragment sources.
  static GLuint LinkProgram(const char* vertex, const char* geometry, const char* fragment,
                            const char* name, bool* ok);

  GLuint Get(Program p) const { return programs_[static_cast<size_t>(p)].id(); }
  GLuint operator[](Program p) const { return Get(p); }
  bool Linked(Program p) const { return linked_[static_cast<size_t>(p)]; }
  // The location taken when the program linked. Setting a uniform the program does not have
  // (absent, or optimised away) is a fault: debug builds, and any build run with
  // VARNEX_GL_CHECKS=1 in the environment (the GL tests), stop on it with the names on stderr;
  // otherwise it is reported once and returns -1, which GL ignores.
  GLint Uniform(Program p, varnex::Uniform u) const;
  // Whether the program has the uniform, without the check.
  bool Has(Program p, varnex::Uniform u) const;
  // Stop on a missing uniform (set by BuildShaderLibrary as described at Uniform()).
  bool strictUniforms = false;

 private:
  std::array<ProgramObject, kProgramCount> programs_;
  std::array<bool, kProgramCount> linked_{};
  std::array<std::array<GLint, kUniformCount>, kProgramCount> locations_{};
};

}  // namespace varnex
