// Deleters for GlHandle.
#include "render/gl_handle.h"

namespace varnex {

// Each function frees one GL object by name and serves as the delete argument of GlHandle; the
// plural calls take an array, so they get a count of one and the parameter's address.
void DeleteGlTexture(GLuint id) { glDeleteTextures(1, &id); }
void DeleteGlFramebuffer(GLuint id) { glDeleteFramebuffers(1, &id); }
void DeleteGlRenderbuffer(GLuint id) { glDeleteRenderbuffers(1, &id); }
void DeleteGlBuffer(GLuint id) { glDeleteBuffers(1, &id); }
void DeleteGlVertexArray(GLuint id) { glDeleteVertexArrays(1, &id); }
void DeleteGlProgram(GLuint id) { glDeleteProgram(id); }
void DeleteGlShader(GLuint id) { glDeleteShader(id); }

}  // namespace varnex
