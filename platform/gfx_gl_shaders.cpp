// GLSL of the OpenGL graphics backend: one program that emulates the
// fixed-function vertex and pixel stages the renderer uses.
//
// Vertex stage: positions either pre-transformed (screen pixels, z, rhw) or
// transformed by world x view (camera space) and projection, with the
// half-pixel shift that puts pixel centres on integer coordinates; per-vertex
// lighting in camera space (point, spot and directional lights with range,
// attenuation and cones; material colour sources; local-viewer specular);
// fog distance; texture coordinates passed through or generated from the
// camera-space position, normal or reflection vector, then transformed by
// each stage's texture matrix.
// Pixel stage: three texture stages with the colour and alpha operations
// and arguments of the original device (an unbound stage samples white),
// specular add, linear / exponential fog, alpha test.
// Each program is built for one key of the state that picks the paths
// (gfx_gl_internal.h): those uniforms become constants.
#include "platform/gfx_gl_internal.h"

#include <string_view>

namespace plat::gfx::gl {

const char* const kVertexShader = R"GLSL(
#version 330 core
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_diffuse;
layout(location = 3) in vec2 a_tex;

uniform int u_pretransformed;
uniform vec4 u_viewport;      // x, y (top), width, height in target pixels
uniform float u_flip_y;       // 1: target rows bottom-up (back buffer); -1: top-down
uniform mat4 u_wv;
uniform mat4 u_proj;
uniform mat3 u_normal_matrix;
uniform int u_has_diffuse;
uniform int u_lighting;
uniform int u_normalize;
uniform int u_local_viewer;
uniform int u_color_vertex;
uniform int u_diffuse_src;
uniform int u_ambient_src;
uniform int u_specular_src;
uniform int u_emissive_src;
uniform vec4 u_mat_diffuse;
uniform vec4 u_mat_ambient;
uniform vec4 u_mat_specular;
uniform vec4 u_mat_emissive;
uniform float u_mat_power;
uniform vec4 u_global_ambient;
uniform int u_light_count;
uniform int u_light_type[8];
uniform vec4 u_light_diffuse[8];
uniform vec4 u_light_specular[8];
uniform vec4 u_light_ambient[8];
uniform vec3 u_light_pos[8];
uniform vec3 u_light_dir[8];
uniform vec4 u_light_atten[8];  // a0, a1, a2, range
uniform vec4 u_light_spot[8];   // cos(theta / 2), cos(phi / 2), falloff
uniform int u_specular_enable;
uniform int u_range_fog;
uniform int u_tci[3];
uniform int u_ttff[3];
uniform mat4 u_texmat[3];

out vec4 v_diffuse;
out vec4 v_specular;
out vec4 v_tex0;
out vec4 v_tex1;
out vec4 v_tex2;
out float v_fog_distance;

vec4 material_colour(int source, vec4 material) {
  if (u_color_vertex != 0 && source == 1 && u_has_diffuse != 0) return a_diffuse;
  return material;
}

vec4 stage_coords(int s, vec3 eye_pos, vec3 eye_normal) {
  vec4 tc;
  int gen = u_tci[s];
  if (gen == 0) {
    tc = vec4(a_tex, 1.0, 1.0);
  } else if (gen == 1) {
    tc = vec4(eye_normal, 1.0);
  } else if (gen == 2) {
    tc = vec4(eye_pos, 1.0);
  } else {
    vec3 e = u_local_viewer != 0 ? normalize(-eye_pos) : vec3(0.0, 0.0, -1.0);
    vec3 r = 2.0 * dot(e, eye_normal) * eye_normal - e;
    tc = vec4(r, 1.0);
  }
  int count = u_ttff[s] & 255;
  if (count != 0) {
    // Two-component coordinates enter as (u, v, 1): the matrix's third row
    // carries their translation.
    vec4 input_tc = gen == 0 ? vec4(a_tex, 1.0, 0.0) : tc;
    tc = u_texmat[s] * input_tc;
    if ((u_ttff[s] & 256) != 0) {
      float q = count == 1 ? tc.x : count == 2 ? tc.y : count == 3 ? tc.z : tc.w;
      tc = vec4(tc.xyz / q, 1.0);
    }
  }
  return tc;
}

void main() {
  vec3 eye_pos = vec3(0.0);
  vec3 eye_normal = vec3(0.0, 0.0, 1.0);
  if (u_pretransformed != 0) {
    float w = a_pos.w != 0.0 ? 1.0 / a_pos.w : 1.0;
    // Pixel centres lie on whole coordinates. The 1/128 pixel up and left
    // settles an edge that runs through pixel centres as the device's rule
    // does (top and left rows in, bottom and right ones out) whichever way
    // the target's rows run: GL's own rule would move a whole-pixel quad of
    // the bottom-up back buffer one row down.
    float nx = (a_pos.x + 0.5 - 0.0078125 - u_viewport.x) / u_viewport.z * 2.0 - 1.0;
    float ny = 1.0 - (a_pos.y + 0.5 - 0.0078125 - u_viewport.y) / u_viewport.w * 2.0;
    gl_Position = vec4(nx * w, ny * u_flip_y * w, a_pos.z * w, w);
    v_fog_distance = w;
    v_diffuse = a_diffuse;
    v_specular = vec4(0.0);
  } else {
    vec4 p = u_wv * vec4(a_pos.xyz, 1.0);
    eye_pos = p.xyz;
    eye_normal = u_normal_matrix * a_normal;
    if (u_normalize != 0 && dot(eye_normal, eye_normal) > 0.0) eye_normal = normalize(eye_normal);
    vec4 clip = u_proj * p;
    clip.x += clip.w / u_viewport.z;
    clip.y -= clip.w / u_viewport.w;
    clip.y *= u_flip_y;
    gl_Position = clip;
    v_fog_distance = u_range_fog != 0 ? length(eye_pos) : eye_pos.z;
    if (u_lighting != 0) {
      vec4 md = material_colour(u_diffuse_src, u_mat_diffuse);
      vec4 ma = material_colour(u_ambient_src, u_mat_ambient);
      vec4 ms = material_colour(u_specular_src, u_mat_specular);
      vec4 me = material_colour(u_emissive_src, u_mat_emissive);
      vec3 ambient = u_global_ambient.rgb;
      vec3 diffuse = vec3(0.0);
      vec3 specular = vec3(0.0);
      vec3 view_dir = u_local_viewer != 0 ? normalize(-eye_pos) : vec3(0.0, 0.0, -1.0);
      for (int i = 0; i < u_light_count; ++i) {
        vec3 l;
        float att = 1.0;
        if (u_light_type[i] == 3) {
          l = -u_light_dir[i];
        } else {
          vec3 d = u_light_pos[i] - eye_pos;
          float dist = length(d);
          if (dist > u_light_atten[i].w) continue;
          l = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);
          float denom = u_light_atten[i].x + u_light_atten[i].y * dist +
                        u_light_atten[i].z * dist * dist;
          att = denom > 0.0 ? 1.0 / denom : 1.0;
          if (u_light_type[i] == 2) {
            float rho = dot(-l, u_light_dir[i]);
            if (rho <= u_light_spot[i].y) continue;
            if (rho < u_light_spot[i].x) {
              float t = (rho - u_light_spot[i].y) / (u_light_spot[i].x - u_light_spot[i].y);
              att *= pow(t, u_light_spot[i].z);
            }
          }
        }
        ambient += u_light_ambient[i].rgb * att;
        float ndl = dot(eye_normal, l);
        if (ndl > 0.0) {
          diffuse += u_light_diffuse[i].rgb * ndl * att;
          if (u_specular_enable != 0) {
            vec3 h = normalize(l + view_dir);
            float ndh = max(dot(eye_normal, h), 0.0);
            specular += u_light_specular[i].rgb * pow(ndh, u_mat_power) * att;
          }
        }
      }
      v_diffuse = clamp(vec4(me.rgb + ma.rgb * ambient + md.rgb * diffuse, md.a), 0.0, 1.0);
      v_specular = clamp(vec4(ms.rgb * specular, 0.0), 0.0, 1.0);
    } else {
      v_diffuse = a_diffuse;
      v_specular = vec4(0.0);
    }
  }
  v_tex0 = stage_coords(0, eye_pos, eye_normal);
  v_tex1 = stage_coords(1, eye_pos, eye_normal);
  v_tex2 = stage_coords(2, eye_pos, eye_normal);
}
)GLSL";

const char* const kFragmentShader = R"GLSL(
#version 330 core
in vec4 v_diffuse;
in vec4 v_specular;
in vec4 v_tex0;
in vec4 v_tex1;
in vec4 v_tex2;
in float v_fog_distance;

uniform sampler2D u_tex0;
uniform sampler2D u_tex1;
uniform sampler2D u_tex2;
uniform int u_bound[3];
uniform int u_colorop[3];
uniform int u_colorarg1[3];
uniform int u_colorarg2[3];
uniform int u_alphaop[3];
uniform int u_alphaarg1[3];
uniform int u_alphaarg2[3];
uniform vec4 u_tfactor;
uniform int u_specular_enable;
uniform int u_fog_mode;        // 0 off, 1 linear, 2 exp, 3 exp2
uniform vec4 u_fog_color;
uniform vec3 u_fog_params;     // start, end, density
uniform int u_alpha_test;
uniform int u_alpha_func;
uniform float u_alpha_ref;     // 0..255

out vec4 o_colour;

vec4 argument(int a, vec4 current, vec4 texel) {
  int which = a & 15;
  vec4 v = which == 0 ? v_diffuse
         : which == 1 ? current
         : which == 2 ? texel
         : which == 3 ? u_tfactor
         : which == 4 ? v_specular
         : current;
  if ((a & 32) != 0) v = vec4(v.a);
  if ((a & 16) != 0) v = vec4(1.0) - v;
  return v;
}

vec4 operation(int op, vec4 a1, vec4 a2, vec4 current, vec4 texel) {
  if (op == 2) return a1;
  if (op == 3) return a2;
  if (op == 4) return a1 * a2;
  if (op == 5) return a1 * a2 * 2.0;
  if (op == 6) return a1 * a2 * 4.0;
  if (op == 7) return a1 + a2;
  if (op == 8) return a1 + a2 - 0.5;
  if (op == 10) return a1 - a2;
  if (op == 12) return mix(a2, a1, v_diffuse.a);
  if (op == 13) return mix(a2, a1, texel.a);
  if (op == 14) return mix(a2, a1, u_tfactor.a);
  if (op == 16) return mix(a2, a1, current.a);
  return a1 * a2;
}

vec4 stage(int s, sampler2D tex, vec4 tc, vec4 current) {
  vec4 texel = u_bound[s] != 0 ? texture(tex, tc.xy) : vec4(1.0);
  vec4 c1 = argument(u_colorarg1[s], current, texel);
  vec4 c2 = argument(u_colorarg2[s], current, texel);
  vec3 rgb = clamp(operation(u_colorop[s], c1, c2, current, texel).rgb, 0.0, 1.0);
  float alpha = current.a;
  if (u_alphaop[s] != 1) {
    vec4 a1 = argument(u_alphaarg1[s], current, texel);
    vec4 a2 = argument(u_alphaarg2[s], current, texel);
    alpha = clamp(operation(u_alphaop[s], a1, a2, current, texel).a, 0.0, 1.0);
  }
  return vec4(rgb, alpha);
}

bool compare(int func, float value, float ref) {
  if (func == 1) return false;
  if (func == 2) return value < ref;
  if (func == 3) return value == ref;
  if (func == 4) return value <= ref;
  if (func == 5) return value > ref;
  if (func == 6) return value != ref;
  if (func == 7) return value >= ref;
  return true;
}

void main() {
  vec4 current = v_diffuse;
  if (u_colorop[0] != 1) {
    current = stage(0, u_tex0, v_tex0, current);
    if (u_colorop[1] != 1) {
      current = stage(1, u_tex1, v_tex1, current);
      if (u_colorop[2] != 1) current = stage(2, u_tex2, v_tex2, current);
    }
  }
  if (u_specular_enable != 0) current.rgb = clamp(current.rgb + v_specular.rgb, 0.0, 1.0);
  if (u_alpha_test != 0) {
    float a8 = floor(current.a * 255.0 + 0.5);
    if (!compare(u_alpha_func, a8, u_alpha_ref)) discard;
  }
  if (u_fog_mode != 0) {
    float d = v_fog_distance;
    float f;
    if (u_fog_mode == 1) {
      float span = u_fog_params.y - u_fog_params.x;
      f = span != 0.0 ? (u_fog_params.y - d) / span : 1.0;
    } else if (u_fog_mode == 2) {
      f = exp(-d * u_fog_params.z);
    } else {
      f = exp(-(d * u_fog_params.z) * (d * u_fog_params.z));
    }
    current.rgb = mix(u_fog_color.rgb, current.rgb, clamp(f, 0.0, 1.0));
  }
  o_colour = current;
}
)GLSL";

namespace {

// Replaces the declaration "uniform int NAME;" or "uniform int NAME[N];" by
// a constant of the values given; a source without it is left alone.
void make_constant(std::string* src, std::string_view name, const int32_t* values, int n) {
  const std::string decl = "uniform int " + std::string(name) + (n > 1 ? "[" : ";");
  const size_t at = src->find(decl);
  if (at == std::string::npos) return;
  const size_t end = src->find(';', at);
  std::string repl = "const int " + std::string(name);
  if (n > 1) {
    repl += "[" + std::to_string(n) + "] = int[" + std::to_string(n) + "](";
    for (int i = 0; i < n; ++i) repl += (i ? ", " : "") + std::to_string(values[i]);
    repl += ")";
  } else {
    repl += " = " + std::to_string(values[0]);
  }
  src->replace(at, end - at, repl);
}

}  // namespace

void program_key_canonical(ProgramKey* k) {
  if (k->pretransformed) k->lighting = k->normalize = k->range_fog = 0;
  if (!k->lighting) {
    k->has_diffuse = k->color_vertex = 0;
    k->light_count = 0;
    k->specular_enable = 0;  // no lights: the specular colour is 0
  }
  if (!k->color_vertex) k->diffuse_src = k->ambient_src = k->specular_src = k->emissive_src = 0;
  for (int i = k->light_count; i < 8; ++i) k->light_type[i] = 0;
  // A disabled stage ends the cascade: it and the stages after it are unused.
  bool off = false;
  for (int s = 0; s < 3; ++s) {
    off = off || k->colorop[s] == 1;
    if (off) {
      k->colorop[s] = 1;
      k->bound[s] = k->colorarg1[s] = k->colorarg2[s] = 0;
      k->alphaop[s] = k->alphaarg1[s] = k->alphaarg2[s] = 0;
      k->tci[s] = k->ttff[s] = 0;
    } else if (k->alphaop[s] == 1) {
      k->alphaarg1[s] = k->alphaarg2[s] = 0;
    }
  }
  // The viewer's position only counts for specular light and for
  // coordinates generated from the reflection vector.
  const bool reflection = k->tci[0] >= 3 || k->tci[1] >= 3 || k->tci[2] >= 3;
  if (!k->specular_enable && !reflection) k->local_viewer = 0;
  if (!k->alpha_test) k->alpha_func = 0;
  if (!k->fog_mode) k->range_fog = 0;
}

size_t program_key_hash(const ProgramKey& key) {
  // FNV-1a over the key's 32-bit fields.
  const auto* p = reinterpret_cast<const unsigned char*>(&key);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < sizeof key; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return size_t(h);
}

std::string program_source(const char* source, const ProgramKey& k) {
  std::string s = source;
  make_constant(&s, "u_pretransformed", &k.pretransformed, 1);
  make_constant(&s, "u_has_diffuse", &k.has_diffuse, 1);
  make_constant(&s, "u_lighting", &k.lighting, 1);
  make_constant(&s, "u_normalize", &k.normalize, 1);
  make_constant(&s, "u_local_viewer", &k.local_viewer, 1);
  make_constant(&s, "u_color_vertex", &k.color_vertex, 1);
  make_constant(&s, "u_diffuse_src", &k.diffuse_src, 1);
  make_constant(&s, "u_ambient_src", &k.ambient_src, 1);
  make_constant(&s, "u_specular_src", &k.specular_src, 1);
  make_constant(&s, "u_emissive_src", &k.emissive_src, 1);
  make_constant(&s, "u_light_count", &k.light_count, 1);
  make_constant(&s, "u_light_type", k.light_type, 8);
  make_constant(&s, "u_specular_enable", &k.specular_enable, 1);
  make_constant(&s, "u_range_fog", &k.range_fog, 1);
  make_constant(&s, "u_tci", k.tci, 3);
  make_constant(&s, "u_ttff", k.ttff, 3);
  make_constant(&s, "u_bound", k.bound, 3);
  make_constant(&s, "u_colorop", k.colorop, 3);
  make_constant(&s, "u_colorarg1", k.colorarg1, 3);
  make_constant(&s, "u_colorarg2", k.colorarg2, 3);
  make_constant(&s, "u_alphaop", k.alphaop, 3);
  make_constant(&s, "u_alphaarg1", k.alphaarg1, 3);
  make_constant(&s, "u_alphaarg2", k.alphaarg2, 3);
  make_constant(&s, "u_alpha_test", &k.alpha_test, 1);
  make_constant(&s, "u_alpha_func", &k.alpha_func, 1);
  make_constant(&s, "u_fog_mode", &k.fog_mode, 1);
  return s;
}

}  // namespace plat::gfx::gl
