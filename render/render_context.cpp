// Render targets, image textures and the presentation of the composed frame.
#include "render/render_context.h"

#include <algorithm>
#include <cstdio>

#include "model/dialogs.h"

namespace varnex {
namespace {

// Builds the offscreen framebuffers on the current GL context, keeps the window-sized one large
// enough for the client area, and presents it or reads it back. CreateContext has to run first: it
// loads the GL entry points, tests the version, then makes the targets, the one-point vertex
// array, the shaders and the font atlas, returning a status code when a target or an earlier step
// fails. Frames collect in windowTarget, whose colour texture PresentFrame samples into the
// default framebuffer and Screenshot reads into memory. The methods work through GL's global
// bindings, so what each leaves bound matters to the next caller.
struct TargetFormat {
  GLint internalFormat;
  GLenum format, type;
};

constexpr TargetFormat kRgb8 = {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE};
constexpr TargetFormat kRgbDriver = {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE};  // unsized: driver's choice
constexpr TargetFormat kFloat = {GL_R32F, GL_RED, GL_FLOAT};
constexpr TargetFormat kRgba8 = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};

// Leaves tex bound to the active texture unit. The null data pointer reserves storage only, so the
// texels are undefined until something is drawn or uploaded.
void AllocateTexture(GLuint tex, int w, int h, const TargetFormat& f) {
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, f.internalFormat, w, h, 0, f.format, f.type, nullptr);
  // The default minification filter expects mipmaps, and a texture with level 0 alone would then
  // be incomplete. Nearest filtering also returns stored texels unblended, which matters for the
  // float targets.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
}

GLuint NewTexture() {
  GLuint id = 0;
  glGenTextures(1, &id);
  return id;
}

// One colour texture (+ depth renderbuffer); false when the framebuffer is incomplete.
bool MakeTarget(RenderTarget& t, int w, int h, const TargetFormat& f, bool withDepth) {
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  t.fbo = Framebuffer(fbo);
  t.color = Texture(NewTexture());
  t.width = w;
  t.height = h;
  AllocateTexture(t.color.id(), w, h, f);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color.id(), 0);
  if (withDepth) {
    GLuint rb = 0;
    glGenRenderbuffers(1, &rb);
    t.depth = Renderbuffer(rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
  }
  // The draw buffer is state of the bound framebuffer, so this follows the bind. The new
  // framebuffer stays bound on return, even when it is incomplete.
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

}  // namespace

// The fixed text takes 42 characters and a 32-bit int at most 11, so the result fits the 80 bytes.
std::string ContextErrorMessage(int code) {
  char text[80];
  std::snprintf(text, sizeof text, "OpenGL cannot be initialized. Error code: %d", code);
  return text;
}

// Formats other than GL_R32F and GL_RGBA8 fall through to GL_RGB8.
bool RenderTarget::Create(int w, int h, GLenum internalFormat, bool withDepth) {
  const TargetFormat& f = internalFormat == GL_R32F    ? kFloat
                          : internalFormat == GL_RGBA8 ? kRgba8
                                                       : kRgb8;
  return MakeTarget(*this, w, h, f, withDepth);
}

void RenderTarget::Bind() const {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo.id());
  // The viewport is not part of a framebuffer's state; without this call, drawing would keep the
  // size of the previous target.
  glViewport(0, 0, width, height);
}

bool RenderContext::CheckGl(const char* stage) {
#if !defined(NDEBUG) || defined(VARNEX_GL_CHECKS)
  bool clean = true;
  // GL can hold several error flags and glGetError clears one per call, hence the loop until none
  // is left.
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
    std::fprintf(stderr, "varnex: GL error 0x%04x after %s\n", e, stage);
    clean = false;
  }
  return clean;
#else
  (void)stage;
  return true;
#endif
}

int RenderContext::CreateContext(int screenW, int screenH, Dialogs* dialogs) {
  // Has to be set before glewInit: it makes GLEW load entry points that the driver does not
  // advertise in its extension string.
  glewExperimental = GL_TRUE;
  GLenum glew = glewInit();
  // GLEW 2.2 built for GLX reports "no GLX display" on an EGL context after it has loaded
  // every entry point; the loaded glCreateShader tells the two cases apart.
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
  const bool eglQuirk = glew == GLEW_ERROR_NO_GLX_DISPLAY;
#else
  // The same status by its number, for GLEW headers that do not define the name.
  const bool eglQuirk = glew == 4;
#endif
  if (glew != GLEW_OK && !(eglQuirk && glCreateShader != nullptr)) {
    if (dialogs) dialogs->ShowMessage("GLEW is not initialized!");
    return kContextGlewFailed;
  }
  while (glGetError() != GL_NO_ERROR) {
  }  // glewInit's extension probing leaves GL_INVALID_ENUM on core profiles

  // Both start at 0 because contexts before 3.0 do not know these queries and leave the variables
  // untouched; 0.0 then fails the test below. 3.2 fails on its minor number, while 4.0 passes on
  // its major number alone.
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  if (const GLubyte* v = glGetString(GL_VERSION)) glVersion = reinterpret_cast<const char*>(v);
  // Every program is GLSL 330 core with core geometry stages: 3.3 is the floor.
  if (major < 3 || (major == 3 && minor < 3)) return kContextVersionTooLow;

  screenWidth = screenW;
  screenHeight = screenH;

  // windowTarget: its colour is a texture so that PresentFrame can sample it.
  {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    windowTarget.fbo = Framebuffer(fbo);
    windowTarget.color = Texture(NewTexture());
    windowTarget.width = screenW;
    windowTarget.height = screenH;
    glBindTexture(GL_TEXTURE_2D, windowTarget.color.id());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, screenW, screenH, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    // Read directly after the allocation, with older flags already drained, so the error tells why
    // the storage was refused. GL_INVALID_VALUE comes from a size beyond the texture limit.
    GLenum err = glGetError();
    if (err == GL_OUT_OF_MEMORY) return kContextOutOfMemory;
    if (err == GL_INVALID_VALUE) return kContextInvalidValue;
    if (err != GL_NO_ERROR) return kContextNoPixelFormat;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    GLuint rb = 0;
    glGenRenderbuffers(1, &rb);
    windowTarget.depth = Renderbuffer(rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, screenW, screenH);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           windowTarget.color.id(), 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      return kContextWindowIncomplete;
  }

  if (!MakeTarget(viewTarget, kDrawSize, kDrawSize, kRgb8, true)) return kContextTargetIncomplete;
  // Only names are generated here; both textures have no storage yet.
  patternTexture = Texture(NewTexture());
  masterPatternTexture = Texture(NewTexture());
  if (int status = CreateTargets(); status != kContextOk) return status;
  CheckGl("render targets");

  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  pointVertexArray = VertexArray(vao);
  pointBuffer = Buffer(vbo);
  const float origin[3] = {0, 0, 0};
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof origin, origin, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // The vertex array records the buffer bound to GL_ARRAY_BUFFER at this call, so both must be
  // bound before it. The stride of 12 is three 4-byte floats.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  glBindVertexArray(0);

  shaders.BuildShaderLibrary();  // a failed program draws nothing; the log is on stderr
  CheckGl("shader library");
  // The atlas is handed the shader library, so the library is built first.
  text.BuildFontAtlas(shaders);
  CheckGl("font atlas");

  // Making the other targets moved the framebuffer binding, so windowTarget is bound again here.
  glBindFramebuffer(GL_FRAMEBUFFER, windowTarget.fbo.id());
  glViewport(0, 0, kDrawSize, kDrawSize);
  // Set last: after an early return it is still false and CoverClientArea leaves the targets
  // alone.
  created = true;
  return kContextOk;
}

// Makes the square targets row by row and stops at the first incomplete one, so later rows are not
// created.
int RenderContext::CreateTargets() {
  struct TargetRow {
    RenderTarget* target;
    int size;
    const TargetFormat* format;
    bool depth;
  };
  const TargetRow rows[] = {
    // target                size           format       depth
    {&funkTarget,            kDrawSize,    &kFloat,     true},
    {&exportTarget,          kDrawSize,    &kRgb8,      true},
    {&stereoPatternTarget,   kDrawSize,    &kRgbDriver, true},
    {&zoomEdgeTarget,        kZoomSize,    &kFloat,     false},
    {&profileTarget,         kProfileSize, &kFloat,     false},
    {&derivativeTarget,      kProfileSize, &kFloat,     false},
    {&zoomRawTarget,         kZoomSize,    &kFloat,     false},
    {&zoomDisplayTarget,     kZoomSize,    &kRgb8,      false},
  };
  for (const TargetRow& s : rows)
    if (!MakeTarget(*s.target, s.size, s.size, *s.format, s.depth)) return kContextTargetIncomplete;
  return kContextOk;
}

bool RenderContext::CoverClientArea(int width, int height) {
  if (!created || (width <= windowTarget.width && height <= windowTarget.height)) return true;
  // Each side grows on its own: a 1920 x 1080 target asked to cover 3000 x 900 becomes 3000 x
  // 1080.
  const int w = std::max(width, windowTarget.width), h = std::max(height, windowTarget.height);
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (w > maxSize || h > maxSize) return false;
  // Drops flags left by earlier drawing, which would otherwise make the check below reject a good
  // allocation.
  while (glGetError() != GL_NO_ERROR) {
  }
  // New storage goes into the existing texture and renderbuffer, so their attachments to the
  // framebuffer stay in place. The old picture is lost and has to be drawn again.
  glBindTexture(GL_TEXTURE_2D, windowTarget.color.id());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindRenderbuffer(GL_RENDERBUFFER, windowTarget.depth.id());
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, windowTarget.fbo.id());
  const bool ok = glGetError() == GL_NO_ERROR &&
                  glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // The texture and renderbuffer are still bound, and width and height still hold the last working
  // size, so the old storage can be requested directly.
  if (!ok) {
    // Back to the size that worked.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, windowTarget.width, windowTarget.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, windowTarget.width,
                          windowTarget.height);
    return false;
  }
  windowTarget.width = w;
  windowTarget.height = h;
  return true;
}

void RenderContext::PresentFrame(int clientWidth, int clientHeight) {
  // Binding the window's framebuffer also detaches drawing from windowTarget, whose texture is
  // sampled below; reading a texture while rendering into it is undefined.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, clientWidth, clientHeight);
  // These three are global state that earlier drawing may have left on; a scissor box, for
  // example, would cut the picture. They stay off afterwards.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, windowTarget.color.id());
  glUseProgram(shaders[Program::Present]);
  // A sampler takes the number of the texture unit, here 0 for GL_TEXTURE0, not the texture's id.
  glUniform1i(shaders.Uniform(Program::Present, Uniform::tex), 0);
  glUniform2i(shaders.Uniform(Program::Present, Uniform::clientSize), clientWidth, clientHeight);
  glBindVertexArray(pointVertexArray.id());
  glDrawArrays(GL_POINTS, 0, 1);
  glBindVertexArray(0);
  // Only the binding goes back; the viewport keeps the client size, so the next drawing has to set
  // its own.
  glBindFramebuffer(GL_FRAMEBUFFER, windowTarget.fbo.id());
  CheckGl("present");
}

void RenderContext::Screenshot(int width, int height, std::vector<uint8_t>& out) const {
  // Zero filling leaves any part of the client area beyond windowTarget black. The cast comes
  // first so that the product is computed in size_t.
  out.assign(size_t(width) * height * 3, 0);
  const int w = std::min(width, windowTarget.width), h = std::min(height, windowTarget.height);
  glBindFramebuffer(GL_FRAMEBUFFER, windowTarget.fbo.id());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Keeps the rows of out at full width when the target is narrower. With width 1000 and a target
  // 800 wide, each row receives 2400 bytes and the next starts at byte 3000.
  glPixelStorei(GL_PACK_ROW_LENGTH, width);
  if (w > 0 && h > 0) glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, out.data());
  // Pack settings are global; a row length left here would misplace the rows of later reads with
  // another width.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // Row 0 of the target is the top of the screen; red and blue trade places on the way there.
  for (size_t i = 0; i + 2 < out.size(); i += 3) std::swap(out[i], out[i + 2]);
}

void RenderContext::ReadBackBuffer(int width, int height, std::vector<uint8_t>& out) {
  std::vector<uint8_t> raw(size_t(width) * height * 3);
  out.resize(raw.size());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  // The default alignment of 4 pads rows: at width 5 a row of 15 bytes would take 16 and the read
  // would overrun the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
  const size_t row = size_t(width) * 3;
  // GL returns the window's bottom row first, so the rows are copied in reverse: with height 3,
  // output row 0 comes from raw row 2.
  for (int y = 0; y < height; ++y)
    std::copy_n(raw.data() + size_t(height - 1 - y) * row, row, out.data() + size_t(y) * row);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RenderContext::ReadRed(const RenderTarget& t, std::vector<float>& out) {
  out.resize(size_t(t.width) * t.height);
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo.id());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, t.width, t.height, GL_RED, GL_FLOAT, out.data());
}

// For a target without an alpha channel GL supplies full alpha, so every fourth byte is 255.
void RenderContext::ReadRgba(const RenderTarget& t, std::vector<uint8_t>& out) {
  out.resize(size_t(t.width) * t.height * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo.id());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
}

// Reads from whichever framebuffer is bound, with the current read buffer and pack settings, so
// the caller sets these and provides enough room in out. The other read-backs here call
// glReadPixels directly and are not counted.
void RenderContext::ReadPixels(int x, int y, int width, int height, GLenum format, GLenum type,
                               void* out) {
  ++readBackCount;
  glReadPixels(x, y, width, height, format, type, out);
}

}  // namespace varnex
