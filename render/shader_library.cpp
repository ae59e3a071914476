// Compiles and links the program table once at start-up.
#include "render/shader_library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "embedded_shaders.h"

namespace varnex {
namespace {

// Turns a table of GLSL pieces into linked programs and caches where each program keeps its
// uniforms. BuildShaderLibrary walks the table, LinkStages compiles and links one row through
// CompileStage, and the results go into arrays indexed by the enum values. Later lookups only read
// those arrays and make no GL query. The build needs a current GL context and has to run before
// the lookups.
constexpr const char* kVersion = "#version 330 core\n";
// Per-program switches of the shared stages.
constexpr const char* kQuadDepth0 = "#define QUAD_DEPTH 0.0\n";
constexpr const char* kQuadDepthFront = "#define QUAD_DEPTH -0.1\n";
// Each row with control_geom puts one of these two values before it, since a #define reaches only
// the text that follows it.
constexpr const char* kQuadUnit = "#define QUAD_LOW 0.0\n";
constexpr const char* kQuadSigned = "#define QUAD_LOW -1.0\n";
// The other rows with thick_line_geom leave this out, so the variant is chosen at compile time and
// needs no uniform.
constexpr const char* kScreenLine = "#define SCREEN_LINE\n";

// StageSource and the string array in CompileStage both take their size from this, so raising it
// is enough to allow longer rows.
constexpr int kMaxPieces = 3;

// A stage is up to three pieces joined after the version line; no pieces = no stage.
struct StageSource {
  // Unused slots stay null and Count stops at the first null, so a gap would hide the pieces after
  // it. A row with sphere_lib and one shader counts 2.
  const char* pieces[kMaxPieces] = {};
  int Count() const {
    int n = 0;
    while (n < kMaxPieces && pieces[n]) ++n;
    return n;
  }
};

// The name serves diagnostics only. The program value has to match the row's position, which is
// checked below the table.
struct ProgramSource {
  Program program;
  const char* name;
  StageSource vertex, geometry, fragment;
};

using namespace shaders;

// The order is the link order; each program's shared pieces are compiled again for it.
constexpr ProgramSource programSources[] = {
  // program                    name                  vertex                              geometry                              fragment
  {Program::StereoPattern,     "stereoPattern",     {{stereo_pattern_vert}},             {},                                   {{sphere_lib, stereo_pattern_frag}}},
  {Program::StereoCircle,      "stereoCircle",      {{sphere_lib, stereo_circle_vert}},  {{thick_line_geom}},                  {{stereo_circle_frag}}},
  {Program::StereoPoleMarker,  "stereoPoleMarker",  {{sphere_lib, stereo_pole_marker_vert}}, {},                               {{stereo_pole_marker_frag}}},
  {Program::GnomonicPole,      "gnomonicPole",      {{gnomonic_pole_vert}},              {{gnomonic_pole_geom}},               {{gnomonic_pole_frag}}},
  {Program::GnomonicTrace,     "gnomonicTrace",     {{gnomonic_trace_vert}},             {{gnomonic_trace_geom}},              {{gnomonic_trace_frag}}},
  {Program::GnomonicConic,     "gnomonicConic",     {{sphere_lib, gnomonic_conic_vert}}, {{thick_line_geom}},                  {{gnomonic_conic_frag}}},
  {Program::FunkStereo,        "funkStereo",        {{point_vert}},                      {{kQuadDepth0, point_quad_geom}},     {{sphere_lib, funk_stereo_frag}}},
  {Program::StereoPoleDot,     "stereoPoleDot",     {{stereo_pole_dot_vert}},            {{sphere_lib, stereo_pole_dot_geom}}, {{stereo_pole_dot_frag}}},
  {Program::StereoBandRing,    "stereoBandRing",    {{stereo_band_ring_vert}},           {{sphere_lib, stereo_band_ring_geom}}, {{stereo_band_ring_frag}}},
  {Program::FunkZoom,          "funkZoom",          {{point_vert}},                      {{kQuadDepth0, point_quad_geom}},     {{sphere_lib, funk_zoom_frag}}},
  {Program::ZoomDisplay,       "zoomDisplay",       {{point_vert}},                      {{kQuadDepthFront, point_quad_geom}}, {{zoom_display_frag}}},
  {Program::StereoGreatCircle, "stereoGreatCircle", {{stereo_great_circle_vert}},        {{sphere_lib, stereo_great_circle_geom}}, {{stereo_great_circle_frag}}},
  {Program::MasterFunkStereo,  "masterFunkStereo",  {{point_vert}},                      {{kQuadDepth0, point_quad_geom}},     {{sphere_lib, master_funk_stereo_frag}}},
  {Program::MasterFunkAngular, "masterFunkAngular", {{point_vert}},                      {{kQuadDepth0, point_quad_geom}},     {{sphere_lib, master_funk_angular_frag}}},
  {Program::Sphere3d,          "sphere3d",          {{sphere3d_vert}},                   {},                                   {{sphere3d_frag}}},
  {Program::Line3d,            "line3d",            {{point_vert}},                      {{line3d_geom}},                      {{line3d_frag}}},
  {Program::CirclePanel,       "circlePanel",       {{point_vert}},                      {{kQuadDepth0, point_quad_geom}},     {{panel_frame_lib, circle_panel_frag}}},
  {Program::RectPanel,         "rectPanel",         {{point_vert}},                      {{kQuadDepth0, point_quad_geom}},     {{panel_frame_lib, rect_panel_frag}}},
  {Program::ScreenLine,        "screenLine",        {{screen_line_vert}},                {{kScreenLine, thick_line_geom}},     {{screen_line_frag}}},
  {Program::SobelEdge,         "sobelEdge",         {{point_vert}},                      {{kQuadDepth0, point_quad_geom}},     {{sobel_edge_frag}}},
  {Program::ProfileSampler,    "profileSampler",    {{profile_row_vert}},                {{profile_row_geom}},                 {{sphere_lib, profile_sampler_frag}}},
  {Program::ProfileDerivative, "profileDerivative", {{profile_row_vert}},                {{profile_row_geom}},                 {{profile_derivative_frag}}},
  {Program::TextProjected,     "textProjected",     {{text_projected_vert}},             {{text_projected_geom}},              {{text_projected_frag}}},
  {Program::TextPlain,         "textPlain",         {{text_plain_vert}},                 {{text_plain_geom}},                  {{text_plain_frag}}},
  {Program::ButtonBox,         "buttonBox",         {{control_vert}},                    {{kQuadSigned, control_geom}},        {{control_shapes_lib, button_box_frag}}},
  {Program::ComboBox,          "comboBox",          {{control_vert}},                    {{kQuadUnit, control_geom}},          {{combo_box_frag}}},
  {Program::CheckRadio,        "checkRadio",        {{control_vert}},                    {{kQuadUnit, control_geom}},          {{control_shapes_lib, check_radio_frag}}},
  {Program::Slider,            "slider",            {{control_vert}},                    {{kQuadUnit, control_geom}},          {{slider_frag}}},
  {Program::PanelBox,          "panelBox",          {{control_vert}},                    {{kQuadSigned, control_geom}},        {{control_shapes_lib, panel_box_frag}}},
  {Program::Present,           "present",           {{point_vert}},                      {{kQuadDepth0, point_quad_geom}},     {{present_frag}}},
  {Program::GnomonicImage,     "gnomonicImage",     {{gnomonic_image_vert}},             {{gnomonic_image_geom}},              {{gnomonic_image_frag}}},
  {Program::GnomonicOverlay,   "gnomonicOverlay",   {{gnomonic_overlay_vert}},           {{gnomonic_overlay_geom}},            {{gnomonic_overlay_frag}}},
  {Program::FunkCopy,          "funkCopy",          {{funk_copy_vert}},                  {},                                   {{funk_copy_frag}}},
  {Program::FunkSpherePattern, "funkSpherePattern", {{funk_copy_vert}},                  {},                                   {{sphere_lib, funk_sphere_pattern_frag}}},
  {Program::FunkSphereMaster,  "funkSphereMaster",  {{funk_copy_vert}},                  {},                                   {{sphere_lib, funk_sphere_master_frag}}},
  {Program::FunkResample,      "funkResample",      {{funk_copy_vert}},                  {},                                   {{sphere_lib, funk_resample_frag}}},
};
// The array takes its length from its rows, so a forgotten row stops the build here instead of
// causing a read past the end in ProgramName.
static_assert(std::size(programSources) == size_t(Program::Count), "one row per program");

// Two swapped rows would pass the count check, yet ProgramName indexes by position while
// BuildShaderLibrary stores by the row's program value, so diagnostics would name the wrong
// program.
constexpr bool TableInEnumOrder() {
  for (size_t i = 0; i < std::size(programSources); ++i)
    if (static_cast<size_t>(programSources[i].program) != i) return false;
  return true;
}
static_assert(TableInEnumOrder(), "rows are in Program order");

// In Uniform order.
constexpr const char* uniformNames[] = {
  "PC", "barColor", "barThick", "bkgColor", "buddy", "buttonColor", "circleXY_D", "clientSize",
  "closeButton", "color", "cursPos", "dashPattern", "dottedLine", "focusCircleColor",
  "lineVertex", "lineWidth", "mapRadius", "minmax", "minmaxRGB", "orgXY", "pattBrightness",
  "pole3D", "poleColor4", "polePos", "projection", "pts", "radioButton", "ratio", "rotMx",
  "scale", "scalePatt", "sign", "sliderPos", "sphereScale", "symmetryType", "tex",
  "textureScale", "theta", "thetaRange", "thickness", "traceNormal", "traceNormalTheta",
  "translation", "usedRadius", "vertColor4", "viewSize", "windowCentre", "windowScale",
  "windowSize", "y_to_x", "z_pos",
};
// This compares the counts, not the order: two swapped names would still pass and send values to
// the wrong uniform. A new uniform goes to the same position in the enum and in this list.
static_assert(std::size(uniformNames) == size_t(Uniform::Count), "one name per uniform");

// Without a default label a compiler can warn about a stage that was left out; the return after
// the switch serves values outside the enum.
const char* StageName(ShaderLibrary::Stage kind) {
  switch (kind) {
    case ShaderLibrary::Stage::Vertex: return "vertex";
    case ShaderLibrary::Stage::Geometry: return "geometry";
    case ShaderLibrary::Stage::Fragment: return "fragment";
  }
  return "?";
}

GLenum StageEnum(ShaderLibrary::Stage kind) {
  switch (kind) {
    case ShaderLibrary::Stage::Vertex: return GL_VERTEX_SHADER;
    case ShaderLibrary::Stage::Geometry: return GL_GEOMETRY_SHADER;
    case ShaderLibrary::Stage::Fragment: return GL_FRAGMENT_SHADER;
  }
  return GL_VERTEX_SHADER;
}

// All stages are compiled and the link is tried even after one fails, so a single run logs each
// broken stage. The caller owns the returned program, also on failure, and ok must not be null
// here, unlike in CompileStage.
GLuint LinkStages(const StageSource& vs, const StageSource& gs, const StageSource& fs,
                  const char* name, bool* ok) {
  // A missing geometry stage is valid, so gOk starts true and changes only if that stage is
  // compiled.
  bool vOk = false, gOk = true, fOk = false;
  GLuint v = ShaderLibrary::CompileStage(ShaderLibrary::Stage::Vertex, vs.pieces, vs.Count(), name, &vOk);
  GLuint g = 0;
  if (gs.Count() > 0)
    g = ShaderLibrary::CompileStage(ShaderLibrary::Stage::Geometry, gs.pieces, gs.Count(), name, &gOk);
  GLuint f = ShaderLibrary::CompileStage(ShaderLibrary::Stage::Fragment, fs.pieces, fs.Count(), name, &fOk);
  GLuint program = glCreateProgram();
  glAttachShader(program, v);
  // Without a geometry stage g is 0, which GL would reject as a shader name.
  if (g) glAttachShader(program, g);
  glAttachShader(program, f);
  glLinkProgram(program);
  GLint status = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != GL_TRUE) {
    // A log of more than 1023 characters is cut; GL writes the terminating null within the given
    // size.
    char log[1024] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    std::fprintf(stderr, "varnex: linking program %s failed:\n%s\n", name, log);
  }
  // The program keeps the compiled code; the stage objects are not needed any more.
  glDetachShader(program, v);
  // Deleting a shader that is still attached only marks it, so the detach comes first and the
  // object can go at once.
  glDeleteShader(v);
  if (g) {
    glDetachShader(program, g);
    glDeleteShader(g);
  }
  glDetachShader(program, f);
  glDeleteShader(f);
  *ok = vOk && gOk && fOk && status == GL_TRUE;
  return program;
}

}  // namespace

// Negative values and Program::Count itself give "?", so a bad value in a diagnostic does not read
// outside the table.
const char* ProgramName(Program p) {
  int i = static_cast<int>(p);
  return i >= 0 && i < kProgramCount ? programSources[i].name : "?";
}

const char* UniformName(Uniform u) {
  int i = static_cast<int>(u);
  return i >= 0 && i < kUniformCount ? uniformNames[i] : "?";
}

GLuint ShaderLibrary::CompileStage(Stage kind, const char* const* pieces, int pieceCount,
                                   const char* name, bool* ok) {
  // GLSL accepts nothing but comments and white space before #version, so it takes the first slot
  // and the sources and switches follow.
  const char* strings[kMaxPieces + 1] = {kVersion};
  int n = 1;
  // With two pieces n runs from 1 to 3, and GL gets the version line and both pieces. Pieces
  // beyond kMaxPieces are dropped rather than written past the array.
  for (int i = 0; i < pieceCount && n < kMaxPieces + 1; ++i) strings[n++] = pieces[i];
  GLuint shader = glCreateShader(StageEnum(kind));
  // The null lengths make GL read each string up to its terminating null. The strings are joined
  // without separators, which is why the version line and the switches end in a newline.
  glShaderSource(shader, n, strings, nullptr);
  glCompileShader(shader);
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status != GL_TRUE) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "varnex: compiling the %s stage of %s failed:\n%s\n", StageName(kind),
                 name, log);
  }
  if (ok) *ok = status == GL_TRUE;
  return shader;
}

// Takes sources from outside the table along the same path as the table rows. The program is not
// stored and its uniform locations are not cached, so the caller has to keep and delete the
// handle.
GLuint ShaderLibrary::LinkProgram(const char* vertex, const char* geometry, const char* fragment,
                                  const char* name, bool* ok) {
  StageSource vs{{vertex}}, gs{}, fs{{fragment}};
  // An empty string would count as a piece and produce a geometry stage holding only the version
  // line, so it is treated like nullptr.
  if (geometry && geometry[0]) gs.pieces[0] = geometry;
  bool linked = false;
  GLuint program = LinkStages(vs, gs, fs, name, &linked);
  if (ok) *ok = linked;
  return program;
}

bool ShaderLibrary::BuildShaderLibrary() {
#ifdef NDEBUG
  const char* checks = std::getenv("VARNEX_GL_CHECKS");
  // getenv returns null for an unset variable, so that is tested before strcmp. Only the exact
  // text "1" turns the checks on; "true" leaves them off.
  strictUniforms = checks && std::strcmp(checks, "1") == 0;
#else
  strictUniforms = true;
#endif
  // The loop goes on after a failure, so one start reports all broken programs and the others stay
  // usable.
  bool all = true;
  for (const ProgramSource& src : programSources) {
    const size_t i = static_cast<size_t>(src.program);
    bool ok = false;
    programs_[i] = ProgramObject(LinkStages(src.vertex, src.geometry, src.fragment, src.name, &ok));
    linked_[i] = ok;
    all = all && ok;
    // Each program is asked for each name. GL answers -1 for a uniform the program lacks, which is
    // normal here and stays silent until someone asks for it through Uniform(). Querying a program
    // that failed to link is a GL error, so its row is filled with -1 directly.
    for (int u = 0; u < kUniformCount; ++u)
      locations_[i][size_t(u)] = ok ? glGetUniformLocation(programs_[i].id(), uniformNames[u]) : -1;
  }
  return all;
}

// Location 0 is valid, hence >= 0. The table starts out as zeros, so the answer means something
// only after BuildShaderLibrary; a program that failed to link then has no uniforms.
bool ShaderLibrary::Has(Program p, varnex::Uniform u) const {
  return locations_[static_cast<size_t>(p)][static_cast<size_t>(u)] >= 0;
}

GLint ShaderLibrary::Uniform(Program p, varnex::Uniform u) const {
  const size_t pi = static_cast<size_t>(p), ui = static_cast<size_t>(u);
  const GLint location = locations_[pi][ui];
  // A program that failed to link was reported when it linked; it draws nothing anyway.
  if (location < 0 && linked_[pi]) {
    // Being static, this record is shared by all ShaderLibrary objects and outlives a rebuild. It
    // keeps a uniform that is set every frame from filling stderr. It has no lock, so lookups
    // belong on one thread.
    static std::array<std::array<bool, kUniformCount>, kProgramCount> reported{};
    // Strict mode prints before it aborts, so the names of the program and the uniform are the
    // last thing on stderr.
    if (strictUniforms || !reported[pi][ui])
      std::fprintf(stderr, "varnex: program %s has no uniform %s\n", ProgramName(p),
                   UniformName(u));
    reported[pi][ui] = true;
    if (strictUniforms) std::abort();
  }
  return location;
}

}  // namespace varnex
