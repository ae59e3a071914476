// Deleters for GlHandle.
#include "render/gl_handle.h"
