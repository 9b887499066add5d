// The driver's own files: the car shadow mesh, the oval's see-through
// scenery (a catch fence over the north wall, crowd banners behind the south
// straight) with its textures, the race flag's texture and placement, and a
// cockpit with its camera for each vehicle type.
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "QS2/qs2_writer.h"
#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "core/etrace.h"
#include "tools/demo/qs2_demo.h"
#include "tools/mkdemo/demo.h"

namespace {

// Metres in world units.
constexpr float kM = kDemoUnitsPerMetre;

using Picture = std::vector<uint32_t>;

// ".alp" text meshes, written here (the data tools link no device code).
struct AlpFace {
  int v[3], t[3];
};
struct AlpObject {
  std::string texture;
  std::vector<AlpFace> faces;
};
struct AlpMesh {
  std::vector<Vector3> verts;
  std::vector<std::pair<float, float>> tverts;
  std::vector<AlpObject> objects;
};

std::string alp_format(const std::vector<AlpMesh>& meshes) {
  std::string out = "num meshes " + std::to_string(meshes.size()) + "\n";
  char line[160];
  for (const AlpMesh& m : meshes) {
    out += "num verts " + std::to_string(m.verts.size()) + "\n";
    for (const Vector3& v : m.verts) {
      std::snprintf(line, sizeof line, "%f %f %f\n", double(v.x), double(v.y), double(v.z));
      out += line;
    }
    out += "num tverts " + std::to_string(m.tverts.size()) + "\n";
    for (const auto& t : m.tverts) {
      std::snprintf(line, sizeof line, "%f %f\n", double(t.first), double(t.second));
      out += line;
    }
    out += "num objects " + std::to_string(m.objects.size()) + "\n";
    for (const AlpObject& o : m.objects) {
      out += "texture " + o.texture + "\nnum faces " + std::to_string(o.faces.size()) + "\n";
      for (const AlpFace& f : o.faces) {
        std::snprintf(line, sizeof line, "%d %d %d %d %d %d\n", f.v[0], f.v[1], f.v[2], f.t[0],
                      f.t[1], f.t[2]);
        out += line;
      }
    }
    out += "####\n";
  }
  return out;
}
constexpr int kSide = 256;

void add_texture(DemoContext& ctx, const char* name, int kind, const Picture& px) {
  for (const TexLevelFile& f : tex_encode_levels(name, kind, 1, 4, px))
    demo_add_data(ctx, f.path.c_str(), f.bytes.data(), f.bytes.size());
}

template <class F>
Picture paint(F colour) {
  Picture px(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) px[size_t(y) * kSide + x] = colour(x, y);
  return px;
}

AlpMesh quad(Vector3 a, Vector3 b, float repeat, const std::string& texture) {
  AlpMesh m;
  m.verts = {{a.x, a.y, a.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, a.z}};
  m.tverts = {{0, 1}, {repeat, 1}, {repeat, 0}, {0, 0}};
  AlpObject o;
  o.texture = "textures\\" + texture;
  o.faces = {{{0, 1, 2}, {0, 1, 2}},
             {{0, 2, 3}, {0, 2, 3}},
             {{0, 2, 1}, {0, 2, 1}},
             {{0, 3, 2}, {0, 3, 2}}};  // both sides
  m.objects.push_back(o);
  return m;
}

AlpMesh box(Vector3 lo, Vector3 hi) {
  AlpMesh m;
  for (int i = 0; i < 8; ++i)
    m.verts.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
  m.tverts = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  AlpObject o;
  o.texture = "shadow.tex";
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    o.faces.push_back({{q[0], q[1], q[2]}, {0, 1, 2}});
    o.faces.push_back({{q[0], q[2], q[3]}, {0, 2, 3}});
  }
  m.objects.push_back(o);
  return m;
}

// A cockpit: the dashboard, the hood in the car's paint ("car.tex", which
// the player's composed paint replaces) and the roll-cage pillars.
Qs2Model cockpit() {
  Qs2Model m;
  m.version = 6;
  m.meshes.resize(1);
  auto add_box = [&m](Vector3 lo, Vector3 hi, uint32_t texture, uint8_t grey) {
    const uint16_t base = uint16_t(m.geo_vertices.size());
    for (int i = 0; i < 8; ++i) {
      m.geo_vertices.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
      m.prelit_vertices.push_back({float(i & 1), float((i >> 2) & 1), grey, grey, grey, 255});
    }
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads)
      for (const auto& t :
           {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}}) {
        const uint16_t a = uint16_t(base + t[0]), b = uint16_t(base + t[1]),
                       c = uint16_t(base + t[2]);
        m.meshes[0].faces.push_back({{a, b, c}, {a, b, c}, 1u | texture << 16});
      }
  };
  add_box({-0.85f * kM, 0.75f * kM, 0.45f * kM}, {0.85f * kM, 0.95f * kM, 0.75f * kM}, 0,
          200);  // dashboard
  add_box({-0.9f * kM, 0.85f * kM, 0.75f * kM}, {0.9f * kM, 0.9f * kM, 2.4f * kM}, 1, 255);  // hood
  add_box({-0.8f * kM, 0.9f * kM, 0.5f * kM}, {-0.72f * kM, 1.35f * kM, 0.6f * kM}, 0,
          160);  // pillars
  add_box({0.72f * kM, 0.9f * kM, 0.5f * kM}, {0.8f * kM, 1.35f * kM, 0.6f * kM}, 0, 160);
  add_box({-0.8f * kM, 1.3f * kM, -0.6f * kM}, {0.8f * kM, 1.36f * kM, 0.6f * kM}, 0, 120);  // roof
  m.texture_names = {"dash.tex", "car.tex"};
  const std::array<float, 6> b = qs2_faces_box(m.geo_vertices, m.meshes[0].faces);
  m.view_root = Qs2ViewNode{{b[0], b[1], b[2]}, {b[3], b[4], b[5]}, 0, {}};
  m.vis_cells = {Qs2VisCell{}};
  QS2_MatrixIdentity(&m.transform_root.matrix);
  m.transform_root.meshes = {0};
  return m;
}

}  // namespace

void demo_write_driver(DemoContext& ctx) {
  // The car shadow: the body's two boxes, traced from the light.
  const std::string shadow = alp_format({[] {
    AlpMesh body = box({-0.9f * kM, 0.3f * kM, -2.4f * kM}, {0.9f * kM, 0.9f * kM, 2.4f * kM});
    const AlpMesh cabin =
        box({-0.75f * kM, 0.9f * kM, -1.2f * kM}, {0.75f * kM, 1.35f * kM, 0.6f * kM});
    const int base = int(body.verts.size());
    body.verts.insert(body.verts.end(), cabin.verts.begin(), cabin.verts.end());
    for (AlpFace f : cabin.objects[0].faces) {
      for (int& v : f.v) v += base;
      body.objects[0].faces.push_back(f);
    }
    return body;
  }()});
  demo_add_data(ctx, "data\\qsii\\shadowcar.alp", demo_crlf(shadow));

  // See-through scenery of the oval (straights along x at z +-60..76 m).
  std::vector<AlpMesh> scenery;
  for (int i = 0; i < 10; ++i) {
    const float x0 = (-100.0f + 20.0f * float(i)) * kM;
    scenery.push_back(quad({x0, 1.2f * kM, 76.2f * kM}, {x0 + 20.0f * kM, 4.5f * kM, 76.2f * kM},
                           8.0f, "fence.tex"));
  }
  for (int i = 0; i < 6; ++i) {
    const float x0 = (-75.0f + 25.0f * float(i)) * kM;
    scenery.push_back(quad({x0, 0.4f * kM, -78.5f * kM}, {x0 + 20.0f * kM, 3.0f * kM, -78.5f * kM},
                           1.0f, i % 2 ? "banner2.tex" : "banner.tex"));
  }
  demo_add_data(ctx, "data\\tracks\\oval\\track.alp", demo_crlf(alp_format(scenery)));
  // Chain link: wire diamonds, holes between them.
  add_texture(ctx, "data\\tracks\\oval\\textures\\fence.tex", 1, paint([](int x, int y) {
                const bool wire = (x + y) % 32 < 3 || (x - y + kSide) % 32 < 3;
                return wire ? 0xFFB0B0B8u : 0x00000000u;
              }));
  for (int k = 0; k < 2; ++k) {
    const uint32_t band = k ? 0xFF2050C0u : 0xFFD03020u;
    add_texture(ctx,
                k ? "data\\tracks\\oval\\textures\\banner2.tex"
                  : "data\\tracks\\oval\\textures\\banner.tex",
                2, paint([band](int x, int y) {
                  const bool edge = y < 24 || y > kSide - 24;
                  const bool stripe = (x / 32) % 2 == 0;
                  const uint32_t c = edge ? 0xFFF0F0F0u : stripe ? band : 0xFFF0D020u;
                  const uint32_t alpha = edge ? 0xC0u : 0xF0u;
                  return (c & 0x00FFFFFFu) | alpha << 24;
                }));
  }

  // The fixed car shadow: white, a soft grey oval in the middle (the pass
  // multiplies the track by it).
  add_texture(ctx, "data\\qsii\\shadow_test.tex", 0, paint([](int x, int y) {
                const float dx = float(x - kSide / 2) / 14.0f, dy = float(y - kSide / 2) / 30.0f;
                const float d = std::sqrt(dx * dx + dy * dy);
                const float k = d < 1.0f ? 1.0f : d < 1.4f ? (1.4f - d) / 0.4f : 0.0f;
                const uint32_t g = uint32_t(255.0f - k * 85.0f);
                return 0xFF000000u | g << 16 | g << 8 | g;
              }));

  // The race flag: a black and white check, shown in front of the camera.
  add_texture(ctx, "data\\misc\\flag.tex", 0, paint([](int x, int y) {
                return ((x / 32 + y / 32) & 1) ? 0xFF101010u : 0xFFF4F4F4u;
              }));
  // In world units: 1.6, 1.1 and 4 m from the eye, 6 m up, 2 m across.
  demo_add_data(ctx, "data\\misc\\flag_settings.txt",
                demo_crlf("# waving flag: view offset (right, up, ahead)\n9.6 6.6 24.0\n"
                          "# turn: axis and angle (radians)\n0 1 0 0.35\n"
                          "# world position\n0 36.0 0\n# scale\n12.0\n"));

  // A cockpit and its camera per vehicle type.
  std::vector<uint8_t> bytes;
  if (!qs2_write(cockpit(), &bytes)) ETRACE_FATAL("The demo cockpit does not fit its file");
  std::string camera = "num 3\n";
  for (int i = 0; i < 3; ++i) {
    const std::string folder = "data\\qsii\\cockpit" + std::to_string(i) + "\\";
    demo_add_data(ctx, (folder + "cockpit.qs2").c_str(), bytes.data(), bytes.size());
    add_texture(ctx, (folder + "dash.tex").c_str(), 0, paint([](int x, int y) {
                  return ((x / 16 + y / 16) & 1) ? 0xFF303030u : 0xFF383838u;
                }));
    add_texture(ctx, (folder + "car.tex").c_str(), 0, paint([](int, int) { return 0xFFC02020u; }));
    // The driver's eye 1.15 m up, looking 5 m ahead, in world units.
    camera +=
        "cockpit.qs2\ncar.tex\nscale 1 1 1\nposition -2.1 6.9 -1.8\n"
        "target -2.1 6.3 30.0\nup 0 1 0\n";
  }
  demo_add_data(ctx, "data\\misc\\cockpit_camera.txt", demo_crlf(camera));
}
