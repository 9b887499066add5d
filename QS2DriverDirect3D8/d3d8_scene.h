// The driver's per-device scene object: the dynamic primitive streams, the
// shared vertex and index buffer pools, the light list, the render type and
// the begin/end guard. One static instance for the program's life; its
// device resources exist from CreateResources to ReleaseResources / FreeAll.
// Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "QS2/qs2_maths.h"
#include "QS2DriverDirect3D8/d3d8_buffers.h"
#include "platform/gfx.h"
#include "platform/gfx_x.h"

// One entry of the light list.
struct D3DLight {
  plat::gfx::Light light{};
  uint32_t index = 0;        // the light's index on the device
  bool enabled = false;      // mirrors the device's enable state
  float spot_cutoff = 0.0f;  // cosine of the cone that counts for choosing lights (spots)
};

// One triangle of the car shadow mesh, in the car's own coordinates, with
// what the traced mask's ray test needs: the unit normal n of
// (b - a) x (c - a), edge normals e0 = (a - c) x n, e1 = (b - a) x n,
// e2 = (c - b) x n with distances d0 = -(e0 . a), d1 = -(e1 . b),
// d2 = -(e2 . c), and the plane distance -(n . a). A point H of the plane
// lies inside when e_i . H + d_i <= 0 for all three edges.
struct ShadowTriangle {
  Vector3 a, b, c;
  Vector3 n;
  Vector3 e[3];
  float d[3];
  float plane;
};

// Stream identities of the stream cache.
enum : int {
  kStreamNone = -100,  // nothing known (after BeginScene)
  kStreamScreen = -1,
  kStreamShadow = -2,
  kStreamTriangleList = -3,
  kStreamScreenList = -4,
};

class CScene {
 public:
  // Render types: 0 none, 1 prelit, 2 lit, 3 screen, 4 texture only, 5 plain.
  void SetRenderType(int type);
  int render_type() const { return render_type_; }
  void ForgetRenderType() { render_type_ = 0; }

  void BeginScene();
  bool EndScene();
  bool rendering() const { return rendering_; }
  void ClearRenderingFlag() { rendering_ = false; }

  // Space in the shared static pools; false when the request cannot fit one buffer.
  bool AllocVertexSpace(uint32_t format, uint32_t count, int* buffer_number,
                        uint32_t* first_vertex);
  bool AllocIndexSpace(uint32_t count, int* buffer_number, uint32_t* first_index);
  CD3D8VertexBuffer* VertexPoolBuffer(int n);
  CD3D8IndexBuffer* IndexPoolBuffer(int n);
  void DrawEntry(int buffer_number, plat::gfx::PrimitiveType type, uint32_t first_vertex,
                 uint32_t primitive_count, int index_buffer, uint32_t vertex_count,
                 uint32_t first_index);

  void CreateResources();
  void ReleaseResources();
  void FreeAll();
  void Reset();  // back to the state of program start (tests)

  // Writes n vertices of `stride` bytes into a dynamic stream and draws them.
  void DrawDynamic(int stream_id, const void* vertices, uint32_t n, plat::gfx::PrimitiveType type,
                   uint32_t primitives);
  CD3D8VertexBuffer* stream(int stream_id);
  uint32_t write_position(int stream_id) const;
  // Sets the stream and vertex format when they differ from the cache.
  void UseStream(int id, CD3D8VertexBuffer* buffer);

  // Reads the car shadow mesh "qsii\shadowcar.alp" into `shadow_triangles`
  // (d3d8_shadow.cpp); a missing file is fatal.
  void LoadShadowMesh();

  std::vector<D3DLight> lights;
  std::vector<ShadowTriangle> shadow_triangles;

 private:
  int stream_cache_ = kStreamNone;
  int format_cache_ = -1;
  CD3D8VertexBuffer screen_list_, screen_, shadow_, triangle_list_;
  uint32_t screen_list_w_ = 0, screen_w_ = 0, shadow_w_ = 0, triangle_list_w_ = 0;
  std::vector<std::unique_ptr<CD3D8VertexBuffer>> vertex_pool_;
  std::vector<std::unique_ptr<CD3D8IndexBuffer>> index_pool_;
  int render_type_ = 0;
  bool wrap_ = true;
  bool rendering_ = false;
};

CScene& D3D8_Scene();

// Capacities of the dynamic streams (vertices) and the pools.
constexpr uint32_t kScreenListVertices = 2000;
constexpr uint32_t kScreenVertices = 200;
constexpr uint32_t kShadowVertices = 1000;
// The shadow stream: a frame's silhouettes' receivers in one draw.
constexpr uint32_t kShadowStreamVertices = 16 * kShadowVertices;
constexpr uint32_t kTriangleListVertices = 10000;
constexpr uint32_t kPoolVertices = 30000;
constexpr uint32_t kPoolIndices = 65535;
