// Move-only owner of one GL object name; deletes it once.
#pragma once

#include <GL/glew.h>

#include <utility>

namespace varnex {

template <void (*Delete)(GLuint)>
class GlHandle {
 public:
  explicit GlHandle(GLuint id = 0) : id_(id) {}
  GlHandle(GlHandle&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  GlHandle& operator=(GlHandle&& o) noexcept {
    std::swap(id_, o.id_);
    return *this;
  }
  GlHandle(const GlHandle&) = delete;
  GlHandle& operator=(const GlHandle&) = delete;
  ~GlHandle() {
    if (id_) Delete(id_);
  }
  GLuint id() const { return id_; }
  GLuint release() { return std::exchange(id_, 0); }

 private:
  GLuint id_;
};

// GLEW's entry points are pointers filled at run time, so each deleter is a plain function.
void DeleteGlTexture(GLuint id);
void DeleteGlFramebuffer(GLuint id);
void DeleteGlRenderbuffer(GLuint id);
void DeleteGlBuffer(GLuint id);
void DeleteGlVertexArray(GLuint id);
void DeleteGlProgram(GLuint id);
void DeleteGlShader(GLuint id);

using Texture = GlHandle<DeleteGlTexture>;
using Framebuffer = GlHandle<DeleteGlFramebuffer>;
using Renderbuffer = GlHandle<DeleteGlRenderbuffer>;
using Buffer = GlHandle<DeleteGlBuffer>;
using VertexArray = GlHandle<DeleteGlVertexArray>;
using ProgramObject = GlHandle<DeleteGlProgram>;
using ShaderObject = GlHandle<DeleteGlShader>;

}  // namespace varnex
