// The render state a pass starts from, and the uniforms every program that samples the pattern
// through the pattern centre shares.
#pragma once

#include <GL/glew.h>

#include "model/colour.h"
#include "model/pattern_model.h"
#include "render/shader_library.h"

namespace varnex {

enum class DepthTest : bool { Off, Less };

// A fresh image in the bound target: no scissor, no blending, the depth test off or GL_LESS,
// depth writes on, colour cleared to `clear` (as passed: the screen exchanges red and blue) and
// depth to 1. With rows > 0 only the target rows first..first+rows-1 (of the viewport's width):
// the scissor limits the clear and the drawing that follows; the caller turns it off after.
void BeginPass(const Colour& clear, DepthTest depth, int first = 0, int rows = 0);

// "tex" on unit 0, "textureScale", "y_to_x" and "PC" of the pattern model, for the program in use.
void SetPatternSampling(const ShaderLibrary& shaders, Program p, const PatternModel& m);
// The same with `texture` bound on unit 0 and sampled with linear filtering.
void SamplePattern(const ShaderLibrary& shaders, Program p, const PatternModel& m, GLuint texture);

}  // namespace varnex
