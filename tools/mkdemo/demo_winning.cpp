// The winner's celebration: its store, the stage models (each demo car's
// multi-part model and the generic trophy, as optimised mesh files), the
// trophy's metal, the stage's environment map and the icons over the scene
// (a "WINNER" banner, a champion's plate per car class and a twinkling
// star).
//
// The car model is the race's stock car: the body as the root mesh, then
// the spoiler, the windows and the four wheels (rear left, rear right,
// front left, front right) as the celebration places them. Its meshes use
// only the composed paint and glass pictures ("car0.tex", "caralpha0.tex"):
// the tyres and rims take dark and light patches of the paint.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "QS2/qs2_maths.h"
#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "core/bytes.h"
#include "core/etrace.h"
#include "tools/demo/newrender_demo.h"
#include "tools/demo/qs2_demo.h"
#include "tools/mkdemo/demo.h"

namespace {

constexpr char kFolder[] = "data\\misc\\winning_animation\\";
// The celebration drops the wheel centres 0.65 below their mount (0.48 up
// on the demo cars); the race model has them 0.33 up, so the stage model
// lies 0.5 lower than the race model.
constexpr float kStageDrop = 0.5f;
constexpr float kPi = std::numbers::pi_v<float>;

struct StageVertex {
  Vector3 p, n;
  float u, v;
};
// One mesh entry: its texture (0 the paint, 1 the glass) and its
// triangles as consecutive vertex triples.
struct StageEntry {
  uint32_t texture = 0;
  std::vector<StageVertex> vertices;
};
using StageMesh = std::vector<StageEntry>;

Vector3 sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 unit(const Vector3& a) {
  const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return l > 0 ? Vector3{a.x / l, a.y / l, a.z / l} : Vector3{0, 1, 0};
}
Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A triangle seen from outside (`outward`) clockwise, as the device's
// culling keeps it: (b - a) x (c - a) points outward.
void triangle(StageEntry& e, StageVertex a, StageVertex b, StageVertex c, const Vector3& outward) {
  if (dot(cross(sub(b.p, a.p), sub(c.p, a.p)), outward) < 0) std::swap(b, c);
  e.vertices.push_back(a);
  e.vertices.push_back(b);
  e.vertices.push_back(c);
}

// The mesh record of the optimised mesh file (layout in d3d8_mesh.h).
void write_mesh(ByteWriter& w, const StageMesh& mesh) {
  uint32_t total = 0;
  Vector3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (const StageEntry& e : mesh) total += uint32_t(e.vertices.size() / 3);
  w.write_le32(uint32_t(mesh.size()));
  w.write_le32(total);
  const auto f32 = [&w](float v) { w.write_le32(std::bit_cast<uint32_t>(v)); };
  for (const StageEntry& e : mesh) {
    if (e.vertices.size() > 65535) ETRACE_FATAL("A demo stage mesh has too many vertices");
    w.write_le32(0);  // no weld map
    w.write_le32(2);  // with normals
    w.write_le32(e.texture);
    w.write_le32(uint32_t(e.vertices.size() / 3));
    for (size_t i = 0; i < e.vertices.size(); ++i) w.write_le16(uint16_t(i));
    w.write_le32(uint32_t(e.vertices.size()));
    for (const StageVertex& v : e.vertices) {
      f32(v.p.x), f32(v.p.y), f32(v.p.z);
      w.write_le32(0xFFFFFFFFu);
      f32(v.n.x), f32(v.n.y), f32(v.n.z);
      f32(v.u), f32(v.v);
      lo = {std::min(lo.x, v.p.x), std::min(lo.y, v.p.y), std::min(lo.z, v.p.z)};
      hi = {std::max(hi.x, v.p.x), std::max(hi.y, v.p.y), std::max(hi.z, v.p.z)};
    }
    w.write_le32(0);  // no name: the texture is the load's
  }
  for (const Vector3& v :
       {lo, hi, Vector3{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2}})
    f32(v.x), f32(v.y), f32(v.z);
}

std::vector<uint8_t> optimised_file(const std::vector<StageMesh>& meshes) {
  ByteWriter w;
  w.write_le32(uint32_t(meshes.size()));
  for (const StageMesh& m : meshes) write_mesh(w, m);
  return w.buffer();
}

// One mesh of the race's car model, moved down by `drop`, with its wheel
// picture's tread and rim mapped onto dark and light patches of the paint.
StageMesh car_mesh(const Qs2Model& m, size_t index, float drop) {
  StageMesh mesh(2);
  mesh[0].texture = 0;
  mesh[1].texture = 1;
  for (const Qs2Face& f : m.meshes[index].faces) {
    const uint32_t texture = f.attribute >> 16;
    StageVertex v[3];
    for (int k = 0; k < 3; ++k) {
      const Vector3 p = m.geo_vertices[f.vertex[k]];
      const Qs2LitVertex& t = m.lit_vertices[f.tex[k]];
      v[k] = {{p.x, p.y - drop, p.z}, {0, 0, 0}, t.u, t.v};
      if (texture == 2) {
        // Tread: the paint's dark sills; rim: the light number disc.
        if (t.v < 0.5f)
          v[k].u = 0.1f + 0.8f * t.u, v[k].v = 0.9f;
        else
          v[k].u = 0.44f + (t.u - 0.5f) * 0.08f, v[k].v = 0.627f + (t.v - 0.75f) * 0.08f;
      }
    }
    // The model's faces run the other way round: their outward side is
    // (V2 - V0) x (V1 - V0).
    const Vector3 n = unit(cross(sub(v[2].p, v[0].p), sub(v[1].p, v[0].p)));
    for (StageVertex& x : v) x.n = n;
    triangle(mesh[texture == 1 ? 1 : 0], v[0], v[1], v[2], n);
  }
  if (mesh[1].vertices.empty()) mesh.pop_back();
  return mesh;
}

std::vector<uint8_t> stage_car() {
  // The stage is laid out in metres: the race model comes back to them from
  // the world unit.
  Qs2Model m = newrender_demo_car_model();
  for (Vector3& v : m.geo_vertices)
    v = {v.x / kDemoUnitsPerMetre, v.y / kDemoUnitsPerMetre, v.z / kDemoUnitsPerMetre};
  // Race meshes: 0 body, 3..6 wheels fl, fr, rl, rr, 7 spoiler, 8 windows.
  std::vector<StageMesh> meshes;
  meshes.push_back(car_mesh(m, 0, kStageDrop));
  meshes.push_back(car_mesh(m, 7, kStageDrop));
  meshes.push_back(car_mesh(m, 8, kStageDrop));
  for (size_t wheel : {5, 6, 3, 4}) meshes.push_back(car_mesh(m, wheel, 0.0f));
  return optimised_file(meshes);
}

// A cup turned on a lathe: a square plinth, a stem, a bowl with a lip;
// u around, v up the profile.
std::vector<uint8_t> stage_trophy() {
  struct Ring {
    float r, y;
  };
  const std::vector<Ring> profile = {{0.0f, 0.0f},   {0.55f, 0.0f},  {0.55f, 0.35f}, {0.42f, 0.40f},
                                     {0.14f, 0.48f}, {0.10f, 0.95f}, {0.16f, 1.05f}, {0.40f, 1.18f},
                                     {0.62f, 1.55f}, {0.70f, 1.95f}, {0.66f, 2.00f}, {0.56f, 1.70f},
                                     {0.0f, 1.40f}};
  constexpr int kSegments = 24;
  StageMesh mesh(1);
  StageEntry& e = mesh[0];
  for (size_t i = 0; i + 1 < profile.size(); ++i) {
    const Ring a = profile[i], b = profile[i + 1];
    // The profile's outward side in the (r, y) plane: the inner wall of the
    // bowl (after the lip) faces in towards the axis.
    const bool inner = i >= 10;
    for (int s = 0; s < kSegments; ++s) {
      // The plinth has four sides.
      const int seg = i < 2 ? 4 : kSegments;
      if (i < 2 && s >= 4) break;
      const float a0 = 2 * kPi * float(s) / float(seg) + (i < 2 ? kPi / 4 : 0);
      const float a1 = 2 * kPi * float(s + 1) / float(seg) + (i < 2 ? kPi / 4 : 0);
      const auto at = [](const Ring& r, float ang) {
        return Vector3{r.r * std::cos(ang), r.y, r.r * std::sin(ang)};
      };
      const float am = (a0 + a1) / 2;
      const float dr = b.r - a.r, dy = b.y - a.y;
      Vector3 n = unit(Vector3{dy * std::cos(am), -dr, dy * std::sin(am)});
      if (inner) n = {-n.x, -n.y, -n.z};
      const float u0 = float(s) / float(seg), u1 = float(s + 1) / float(seg);
      const float v0 = a.y / 2.0f, v1 = b.y / 2.0f;
      const StageVertex p00{at(a, a0), n, u0, v0}, p01{at(a, a1), n, u1, v0};
      const StageVertex p10{at(b, a0), n, u0, v1}, p11{at(b, a1), n, u1, v1};
      if (a.r > 0) triangle(e, p00, p01, p11, n);
      if (b.r > 0) triangle(e, p00, p11, p10, n);
    }
  }
  return optimised_file({mesh});
}

using Picture = std::vector<uint32_t>;
constexpr int kSide = 256;

void add_picture(DemoContext& ctx, const std::string& name, int alpha_kind, const Picture& px) {
  const std::vector<TexLevelFile> files = tex_encode_levels(name, alpha_kind, 1, 4, px);
  if (files.empty()) ETRACE_FATAL("The demo texture %s does not fit its file", name.c_str());
  for (const TexLevelFile& f : files)
    demo_add_data(ctx, f.path.c_str(), f.bytes.data(), f.bytes.size());
}

// Polished gold: bright bands that run around the cup.
Picture gold() {
  Picture px(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const float v = float(y) / kSide;
      const float shine = 0.5f + 0.5f * std::sin(v * 40.0f) * std::sin(float(x) * 0.05f);
      px[size_t(y) * kSide + size_t(x)] =
          demo_mix(0xFF8A6410u, 0xFFFFE27Au, std::clamp(0.35f + 0.6f * shine, 0.0f, 1.0f));
    }
  return px;
}

// The stage's reflection: a warm spotlit floor below a dark hall.
Picture stage_environment() {
  Picture px(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const float v = float(y) / float(kSide - 1), u = float(x) / float(kSide - 1);
      const float spot = std::max(0.0f, 1.0f - std::hypot(u - 0.5f, v - 0.3f) * 3.0f);
      const uint32_t c = v < 0.5f ? demo_mix(0xFF101018u, 0xFF606070u, spot)
                                  : demo_mix(0xFF201810u, 0xFF403020u, spot);
      px[size_t(y) * kSide + size_t(x)] = c;
    }
  return px;
}

// A ribbon with a text in its top half (the icons show v 0 .. 0.5).
Picture ribbon(const char* text, uint32_t cloth, uint32_t letters, int scale) {
  Picture px(size_t(kSide) * kSide, 0x00000000u);
  for (int y = 8; y < 120; ++y)
    for (int x = 0; x < kSide; ++x) {
      // Notched ends.
      const int notch = std::abs(y - 64) / 2;
      if (x < 28 - notch || x > kSide - 29 + notch) continue;
      const bool edge = y < 14 || y > 113;
      px[size_t(y) * kSide + size_t(x)] = edge ? demo_mix(cloth, 0xFFFFFFFFu, 0.5f) : cloth;
    }
  demo_paint_text(px, kSide, kSide, kSide / 2 + 2, 66, scale, text, 0xFF000000u);
  demo_paint_text(px, kSide, kSide, kSide / 2, 64, scale, text, letters);
  return px;
}

// A four-pointed twinkle with a soft glow.
Picture star() {
  Picture px(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const float dx = (float(x) - 127.5f) / 128.0f, dy = (float(y) - 127.5f) / 128.0f;
      const float r = std::hypot(dx, dy);
      const float rays =
          std::max(0.0f, 1.0f - std::fabs(dx) * 12.0f) * std::max(0.0f, 1.0f - std::fabs(dy)) +
          std::max(0.0f, 1.0f - std::fabs(dy) * 12.0f) * std::max(0.0f, 1.0f - std::fabs(dx));
      const float a = std::clamp(rays + std::max(0.0f, 0.6f - r) * 1.2f, 0.0f, 1.0f);
      px[size_t(y) * kSide + size_t(x)] = uint32_t(a * 255.0f) << 24 | 0x00FFF4C0u;
    }
  return px;
}

struct DemoClass {
  const char* name;   // the catalogue's class name
  const char* plate;  // the champion's plate
  uint32_t cloth;
  const char* stage;  // where the car stands
};
constexpr DemoClass kClasses[] = {
    {"Pro Stock", "PRO STOCK CHAMPION", 0xFFB01818u, "{-1.1,0.5,0.3}"},
    {"Late Model", "LATE MODEL CHAMPION", 0xFF1838B0u, "{-1.1,0.5,0.3}"},
    {"Concept Modified", "MODIFIED CHAMPION", 0xFF188830u, "{-1.1,0.5,0.3}"},
    {"generic", "CHAMPION", 0xFF505050u, "{-1.1,0.5,0.3}"},
};

std::string store_text() {
  std::string s =
      "\n[camera]\n\n"
      "position = {0.2,1.9,-5.6}\n"
      "target = {0.2,0.75,0.0}\n"
      "up = {0.0,1.0,0.0}\n"
      "\n[car]\n\n"
      "rotation speed = 0.12\n";
  for (const DemoClass& c : kClasses) s += std::string(c.name) + " position = " + c.stage + "\n";
  s += "env map tex file name = \"stage_env.tex\"\n"
       "car specular = {0.7,0.7,0.7,0.7}\n"
       "car specular power = 30.0\n"
       "wheel specular = {0.2,0.2,0.2,0.2}\n"
       "wheel specular power = 8.0\n"
       "\n[trophy]\n\n"
       "mesh folder = \"trophies\"\n"
       "textures folder = \"textures\"\n"
       "rotation speed = -0.2\n"
       "\n[generic trophy]\n\n"
       "textures = {\"trophy_gold.tex\"}\n"
       "position = {1.9,0.0,0.9}\n"
       "scale = {1.1,1.1,1.1}\n"
       "specular = {1.0,0.9,0.5,1.0}\n"
       "specular power = 12.0\n"
       "\n[light 0]\n\n"
       "position = {-2.0,7.0,-7.0}\n"
       "colour = {1.0,0.97,0.9,1.0}\n"
       "light radius = 40.0\n"
       "\n[light 1]\n\n"
       "position = {0.0,3.0,0.0}\n"
       "colour = {0.9,0.25,0.2,1.0}\n"
       "light radius = 14.0\n"
       "rotation radius = 5.0\n"
       "rotation speed = 0.25\n"
       "\n[light 2]\n\n"
       "position = {0.0,3.5,0.0}\n"
       "colour = {0.25,0.35,1.0,1.0}\n"
       "light radius = 14.0\n"
       "rotation radius = 5.0\n"
       "rotation speed = -0.2\n"
       // The banner, still.
       "\n[icon 0]\n\n"
       "texture = \"winner.tex\"\n"
       "top left pos = {170,20}\n"
       "bottom right pos = {470,80}\n"
       "top left texture coords = {0.0,0.0}\n"
       "bottom right texture coords = {1.0,0.5}\n"
       // The class plate runs along the bottom of the screen again and
       // again, fading in as it enters; its two halves show the ribbon's.
       "\n[icon 1]\n\n"
       "texture = \"plate_<class>.tex\"\n"
       "start time = 0.0\n"
       "end time = 7.0\n"
       "loop = 1\n"
       "start pos top left = {-320,396}\n"
       "start pos bottom right = {0,456}\n"
       "end pos top left = {640,396}\n"
       "end pos bottom right = {960,456}\n"
       "start colour = {0.4,1.0,1.0,1.0}\n"
       "end colour = {1.0,1.0,1.0,1.0}\n"
       "top left texture coords = {0.0,0.0}\n"
       "bottom right texture coords = {1.0,0.5}\n"
       "first mid texture coords = {0.5,0.5}\n"
       "second mid texture coords = {0.5,0.0}\n"
       // A twinkle over the trophy, again and again.
       "\n[icon 2]\n\n"
       "texture = \"star.tex\"\n"
       "start time = 0.0\n"
       "end time = 1.2\n"
       "loop = 1\n"
       "start pos top left = {512,104}\n"
       "start pos bottom right = {544,136}\n"
       "end pos top left = {496,88}\n"
       "end pos bottom right = {560,152}\n"
       "start colour = {1.0,1.0,1.0,1.0}\n"
       "end colour = {0.0,1.0,1.0,1.0}\n"
       "top left texture coords = {0.0,0.0}\n"
       "bottom right texture coords = {1.0,1.0}\n"
       "first mid texture coords = {0.5,1.0}\n"
       "second mid texture coords = {0.5,0.0}\n"
       "\n[movie]\n\n"
       "file name = \"\"\n";
  return s;
}

}  // namespace

void demo_write_winning(DemoContext& ctx) {
  const std::string folder = kFolder;
  demo_put_store(ctx, (folder + "winning_animation.str").c_str(), store_text());
  const std::vector<uint8_t> car = stage_car();
  for (const char* c : {"demo", "latemodel", "modified", "twin", "spare"})
    demo_add_data(ctx, (std::string("data\\cars\\") + c + "\\car.qo2").c_str(), car.data(),
                  car.size());
  const std::vector<uint8_t> trophy = stage_trophy();
  demo_add_data(ctx, (folder + "trophies\\generic.qo2").c_str(), trophy.data(), trophy.size());
  add_picture(ctx, folder + "textures\\trophy_gold.tex", 0, gold());
  add_picture(ctx, folder + "stage_env.tex", 0, stage_environment());
  add_picture(ctx, folder + "winner.tex", 2, ribbon("WINNER!", 0xFFC8A020u, 0xFFFFFFFFu, 5));
  for (const DemoClass& c : kClasses)
    add_picture(ctx, folder + "plate_" + c.name + ".tex", 2,
                ribbon(c.plate, c.cloth, 0xFFFFFFFFu, 2));
  add_picture(ctx, folder + "star.tex", 2, star());
}

std::string demo_winning_page() {
  // Nothing of its own: the celebration draws over the cleared screen.
  return "page WinningAnimation\n" + demo_escape_script() + "end\n";
}
