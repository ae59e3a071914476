// The two whole-image passes the Funk and master-pattern views share: the Funk transform of an
// image in stereographic layout and the Sobel edge image. Each sets the state it relies on, then
// draws the one point of `pointVao` (the programs' geometry shader spans the viewport) into the
// bound target.
#pragma once

#include <GL/glew.h>

#include "model/geometry.h"

namespace varnex {

class ShaderLibrary;
enum class Program : int;

// The symmetrised transform of `texture` (3 x the mean of the non-zero samples along each great
// circle) with `program`, masterFunkStereo or masterFunkAngular. The matrix goes to the shader
// untransposed: its rotMx is M^T and turns view directions into crystal directions.
// The rows of an 800-row transform integrated in one frame when a view spreads its integration
// over several.
constexpr int kRefineRowsPerFrame = 100;

// With rows > 0 only the target rows first..first+rows-1 are cleared and written.
void DrawStereoFunk(const ShaderLibrary& shaders, GLuint pointVao, GLuint texture,
                    Program program, const Matrix3d& rotMx, int first = 0, int rows = 0);

// The 5 x 5 Sobel edge image of `texture`'s red channel: dark edges on white.
void DrawSobelEdge(const ShaderLibrary& shaders, GLuint pointVao, GLuint texture);

}  // namespace varnex
