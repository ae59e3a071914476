// The GL side of the engine: render targets, image textures, the shader library and the glyph
// atlas, created once on the window's current OpenGL context, and the presentation of a frame.
//
// Row order: row 0 of every target is the top of the screen (device y = -1 is the top edge), so
// pattern coordinates go to the shaders without a flip. Colours: the screen shows every target
// with red and blue exchanged (the frame used to reach the screen through a BGR bitmap); shaders
// therefore write uniform colours as (b, g, r). PresentFrame and Screenshot keep both rules.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/gl_handle.h"
#include "render/shader_library.h"
#include "render/text.h"

namespace varnex {

class Dialogs;

// CreateContext status codes.
enum ContextStatus : int {
  kContextOk = 0,
  kContextNoPixelFormat = -1,     // no window/pixel format, or an unexpected GL error
  kContextGlewFailed = 1,         // after the message "GLEW is not initialized!"
  kContextNoCreateContext = 2,    // the windowing layer cannot create a versioned context
  kContextVersionTooLow = 3,      // no 3.3 core context
  kContextWindowIncomplete = 4,   // windowTarget incomplete
  kContextTargetIncomplete = 5,   // viewTarget or a further target incomplete
  kContextOutOfMemory = 6,        // out of memory allocating windowTarget
  kContextInvalidValue = 7,       // screen too large for a renderbuffer
};

// "OpenGL cannot be initialized. Error code: %d" with the code.
std::string ContextErrorMessage(int code);

// One framebuffer with one colour attachment (texture, or for windowTarget a texture that the
// presentation samples) and an optional depth renderbuffer.
struct RenderTarget {
  Framebuffer fbo;
  Texture color;
  Renderbuffer depth;
  int width = 0, height = 0;

  // glBindFramebuffer(GL_FRAMEBUFFER, fbo) and glViewport(0, 0, width, height).
  void Bind() const;
  // A target of its own for a view, made like the context's: a width x height colour texture
  // (GL_RGB8, GL_RGBA8 or GL_R32F; nearest filtering, clamped), a 24-bit depth buffer with
  // `withDepth`. False when incomplete. Leaves the
  // target bound.
  bool Create(int w, int h, GLenum internalFormat, bool withDepth = false);
};

class RenderContext {
 public:
  static constexpr int kDrawSize = 800;     // every view image is drawSize x drawSize
  static constexpr int kZoomSize = 256;
  static constexpr int kProfileSize = 1024;

  // Runs on the current GL context (made by the platform layer): initialises GLEW (treating
  // GLEW's "no GLX display" on EGL as success when the entry points are loaded), checks for 3.3,
  // creates every target, the image textures, the single-point vertex array, the shader library
  // and the glyph atlas. screenWidth x screenHeight is the desktop size and fixes windowTarget.
  // `dialogs` receives "GLEW is not initialized!" (may be null). Returns a ContextStatus. On
  // success windowTarget is bound and the viewport is 0, 0, 800, 800.
  int CreateContext(int screenWidth, int screenHeight, Dialogs* dialogs);

  // Grows windowTarget (never shrinks it) so that it covers a client area of width x height: a
  // window larger than the desktop it opened on (stretched over two screens) is drawn whole.
  // Returns false, keeping the old size, when GL refuses the storage.
  bool CoverClientArea(int width, int height);

  // Draws windowTarget's client rectangle (0, 0, clientWidth, clientHeight), top-left anchored,
  // into the current window's back buffer with rows flipped and red/blue exchanged. The caller
  // swaps buffers afterwards. Leaves windowTarget bound.
  void PresentFrame(int clientWidth, int clientHeight);

  // What the screen shows for a client area of width x height: windowTarget read back as RGB,
  // top row first, red and blue exchanged. `out` is resized to width * height * 3 (reuse it to
  // avoid allocating). Leaves windowTarget bound.
  void Screenshot(int width, int height, std::vector<uint8_t>& out) const;

  // The default framebuffer's back buffer (before the swap) as RGB, top row first, for tests of
  // the presentation.
  static void ReadBackBuffer(int width, int height, std::vector<uint8_t>& out);

  // Reads a target's colour attachment 0 as floats (one channel, GL_RED) or as RGBA bytes, rows
  // in memory order (row 0 first = top of the view). Binds the target.
  static void ReadRed(const RenderTarget& t, std::vector<float>& out);
  static void ReadRgba(const RenderTarget& t, std::vector<uint8_t>& out);

  // glReadPixels of the views' own read-backs, counted in readBackCount (the window's bench
  // reports it): a read-back waits for all drawing before it.
  static void ReadPixels(int x, int y, int width, int height, GLenum format, GLenum type,
                         void* out);
  static inline int64_t readBackCount = 0;

  // Debug builds: reports glGetError with `stage` on stderr; returns true when there was none.
  // Release builds only drain the flag when VARNEX_GL_CHECKS is defined.
  static bool CheckGl(const char* stage);

  int drawSize[2] = {kDrawSize, kDrawSize};
  int screenWidth = 0, screenHeight = 0;

  RenderTarget windowTarget;         // screen size, RGBA8 + depth
  // Where panels are composed: null, windowTarget at the panel's place; otherwise a picture of
  // the panel's own (its size, bar included), which the frame keeps and copies into windowTarget.
  const RenderTarget* panelTarget = nullptr;
  RenderTarget viewTarget;           // 800^2 RGB8 + depth
  RenderTarget funkTarget;           // 800^2 R32F + depth
  RenderTarget exportTarget;         // 800^2 RGB8 + depth
  RenderTarget stereoPatternTarget;  // 800^2 RGB (driver precision) + depth
  RenderTarget zoomEdgeTarget;       // 256^2 R32F
  RenderTarget profileTarget;        // 1024^2 R32F
  RenderTarget derivativeTarget;     // 1024^2 R32F
  RenderTarget zoomRawTarget;        // 256^2 R32F
  RenderTarget zoomDisplayTarget;    // 256^2 RGB8

  Texture patternTexture;            // filled by the image loader
  Texture masterPatternTexture;

  // One vec3 point at the origin (attribute 0, stride 12) to start point-expanding programs.
  VertexArray pointVertexArray;
  Buffer pointBuffer;

  ShaderLibrary shaders;
  TextRenderer text;

  std::string glVersion;
  bool created = false;

 private:
  int CreateTargets();
};

}  // namespace varnex
