// Internals of the OpenGL graphics backend (platform only).
#pragma once

namespace plat::gfx::gl {

extern const char* const kVertexShader;
extern const char* const kFragmentShader;

}  // namespace plat::gfx::gl
