// The race scene's frame: the passes in their order, the cars near and far
// with their suspension, wheels and shadows, and the rear-view mirror (see
// newrender.h).
#include <algorithm>
#include <cmath>

#include "Particles/particles.h"
#include "QS2/collision.h"
#include "QS2/engine.h"
#include "QS2/lod.h"
#include "QS2/scene.h"
#include "QS2/visibility.h"
#include "QS2DriverDirect3D8/d3d8_alpha.h"
#include "QS2DriverDirect3D8/d3d8_cockpit.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "QS2DriverDirect3D8/d3d8_shadow.h"
#include "presentation/camera.h"
#include "presentation/newrender.h"
#include "presentation/newrender_internal.h"
#include "presentation/params.h"
#include "race/car_frame.h"
#include "race/framering.h"

namespace {

// Squared distances (world units) of the car drawing.
constexpr float kCullTestDistance2 = 2500.0f;  // 50: nearer cars are always drawn
// Used only with car detail 1, for a car that is not followed and while no capture is pending:
// within this distance it gets class 1, beyond it class 2.
constexpr float kMiddleDetail2 = 67600.0f;     // 260: detail class 1 within
constexpr float kNearCar2 = 176400.0f;         // 420: the full drawing within
// Frames a culled car keeps being drawn after it was last seen.
constexpr int kCullHoldFrames = 20;
// Sizes the fixed arrays in draw_car_shadow, 200 faces and 600 corner points on the stack, and is
// also the limit handed to the face search, so the two must stay equal.
constexpr int kShadowFaces = 200;

// The frame colours of the mirror.
constexpr uint32_t kMirrorLight = 0xFF2B58B0;
constexpr uint32_t kMirrorDark = 0xFF102852;
constexpr uint32_t kMirrorMiddle = 0xFF133A85;

NewrenderState& g = newrender_state();

const RenderDriver* drv() { return QS2_GetDriver(); }
void state(RenderStateCommand c) { drv()->SetState(c); }

Matrix4 identity() {
  Matrix4 m;
  QS2_MatrixIdentity(&m);
  return m;
}

float dist2(const Vector3& a, const Vector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Rotation about x, y turning towards z.
Matrix4 rotation_x(float a) {
  // Rows are the images of the axes: row 1 is where y goes. At a = 90 degrees row 1 becomes (0, 0,
  // 1), so y lands on z, and row 2 becomes (0, -1, 0).
  Matrix4 m = identity();
  const float c = std::cos(a), s = std::sin(a);
  m.m[1][1] = c, m.m[1][2] = s;
  m.m[2][1] = -s, m.m[2][2] = c;
  return m;
}

// Rotation about y, x turning towards z.
Matrix4 rotation_y(float a) {
  Matrix4 m = identity();
  const float c = std::cos(a), s = std::sin(a);
  m.m[0][0] = c, m.m[0][2] = s;
  m.m[2][0] = -s, m.m[2][2] = c;
  return m;
}

// The offset sits in row 3, so points are row vectors multiplied from the left.
Matrix4 translation(const Vector3& t) {
  Matrix4 m = identity();
  m.m[3][0] = t.x, m.m[3][1] = t.y, m.m[3][2] = t.z;
  return m;
}

// With row vectors a product reads left to right: in a * b a point goes through a first, then b.
// The result is built in a local, so either operand may be the matrix later assigned to.
Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
  Matrix4 out;
  QS2_MatrixMultiply(&out, &a, &b);
  return out;
}

// Camera, view matrix and the scene's culling matrix: the view matrix with
// the hooks' field of view folded in (the scene's own projection is the
// identity, the widest view the culling volume allows).
void set_camera(const Vector3& position, const Vector3& forward, const Vector3& up,
                const Vector3& right) {
  QS2_SetCamera(&position, &forward, &up, &right);
  QS2_BuildViewMatrix();
  const Matrix4 projection = identity();
  // This is the engine's own matrix, written in place. The mirror scales it further after calling
  // here, and each new call overwrites such changes.
  Matrix4* culling = QS2_GetCullingMatrix();
  QS2_MatrixMultiply(culling, QS2_GetViewMatrix(), &projection);
  QS2_ApplyMatrixHooks(culling);
}

void set_material(const NewrenderMaterial& m) {
  // SpecularMaterial is filled with alpha first, while NewrenderMaterial keeps it last, so the
  // fields are reordered here and cannot be copied across as a block.
  const SpecularMaterial s{m.alpha, m.red, m.green, m.blue, m.power};
  D3D8_SetSpecularMaterial(&s);
}

// The selected level of each level-of-detail record of the node, and every
// mesh without levels.
void draw_node(SceneNode* node) {
  // The list ends in a sentinel node whose next is null; testing n->next instead of n stops before
  // that node, which carries no object. An empty list therefore runs no step.
  for (PoolListNode* n = node->meshes.head.next; n->next; n = n->next) {
    auto* o = static_cast<EngineObject*>(n->data);
    if (o->lod) {
      const LodRecord* r = o->lod;
      // The stored level may lie outside the record's range, so it is clamped before it indexes
      // the meshes.
      const int level = std::clamp(r->level, 0, r->level_count - 1);
      // Every level of a record sits in the list: draw from its first only.
      if (o != r->meshes[0] && QS2_ListFind(&node->meshes, r->meshes[0])) continue;
      drv()->RenderObject(r->meshes[level]);
    } else {
      drv()->RenderObject(o);
    }
  }
}

// Writes the detail class into the level-of-detail records of the node and, by recursion, of its
// children. Level 0 is the coarsest and the highest number the finest: with 3 levels, class 0
// selects level 2, class 1 level 1 and class 2 level 0. With a single level every class gives 0.
// Meshes without levels are left alone.
void set_lod_levels(SceneNode* node, int detail_class) {
  for (PoolListNode* n = node->meshes.head.next; n->next; n = n->next) {
    auto* o = static_cast<EngineObject*>(n->data);
    if (!o->lod) continue;
    const int count = o->lod->level_count;
    o->lod->level = detail_class == 0   ? count - 1
                    : detail_class == 1 ? (count > 1 ? count - 2 : 0)
                                        : 0;
  }
  for (PoolListNode* n = node->children.head.next; n->next; n = n->next)
    set_lod_levels(static_cast<SceneNode*>(n->data), detail_class);
}

// The parts recorded for the car's shadow: the body, then parts 0 to 5.
struct ShadowParts {
  // Borrowed pointers to the nodes' mesh lists; the nodes must outlive this record, which lasts
  // for one car's drawing. Entry i of the lists belongs to entry i of the matrices.
  PoolList* lists[7];
  Matrix4 matrices[7];
  int count = 0;
  void add(SceneNode* node, const Matrix4& m) {
    // Seven entries are the body and parts 0 to 5; a further add is dropped without notice.
    if (count >= 7) return;
    lists[count] = &node->meshes;
    matrices[count] = m;
    ++count;
  }
};

// Moves the body's suspension points with the wheels by rewriting vertex heights in the mesh. It
// must run after set_lod_levels, because the level selected there decides which mesh is moved, and
// before the body is drawn.
void apply_suspension(NewrenderSlot& slot, const FrameCarRecord& r) {
  if (!slot.has_suspension || !slot.model) return;
  auto* first = static_cast<EngineObject*>(slot.model->meshes.head.next->data);
  if (!first) return;
  const int count = int(slot.suspension.size());
  const int level = first->lod ? std::clamp(first->lod->level, 0, first->lod->level_count - 1) : 0;
  // Levels count up towards the finest mesh while the suspension table starts with the finest, so
  // the index is reversed: with 3 levels, level 2 gives entry 0 and level 0 gives entry 2. A mesh
  // without levels uses entry 0.
  const int d = first->lod ? first->lod->level_count - 1 - level : 0;
  // A level the table has no entry for keeps its vertices as they are.
  if (d < 0 || d >= count) return;
  NewrenderSuspensionLevel& s = slot.suspension[size_t(d)];
  bool moved = false;
  for (int w = 0; w < kCarWheels; ++w) {
    const NewrenderWheelPoints& p = s.wheels[w];
    for (size_t i = 0; i < p.vertices.size(); ++i) {
      // Computed from the rest height and not from the current one, so repeated frames cannot add
      // up to a drift. A rest height of 0.30 and an extension of 0.05 give 0.25, however often
      // this runs.
      const float y = p.rest[i].y - r.extension[w];
      // Compared with the vertex itself, so the upload below is skipped only when the mesh already
      // shows exactly these heights.
      if (p.vertices[i]->position.y != y) moved = true;
      p.vertices[i]->position.y = y;
    }
  }
  // The drawable copy follows the moved vertices.
  if (moved) D3D8_UpdateObjectVertices(s.mesh);
}

void draw_car_shadow(int car, const FrameCarRecord& r, const Matrix4& m, int near_flag,
                     ShadowParts* parts) {
  (void)near_flag;
  // Without a view hierarchy there are no track faces to cast on, so no shadow is drawn.
  const ViewHierNode* root = QS2_GetViewHierRoot();
  if (!root) return;
  const float radius = D3D8_GetShadowRadius();
  FaceContact faces[kShadowFaces];
  int found = 0;
  // The search takes the squared radius and stops at the array size; found is the number of faces
  // written.
  QS2_CollectFacesInSphere(root, faces, &found, kShadowFaces, radius * radius, &r.position,
                           nullptr);
  Vector3 triangles[kShadowFaces * 3];
  int kept = 0;
  for (int i = 0; i < found; ++i) {
    const Face* f = faces[i].face;
    // Only faces with the lowest attribute bit set receive the shadow.
    if (!f || !(f->attribute & 1)) continue;
    triangles[kept * 3 + 0] = f->vertex[0]->position;
    // Corners are taken in the order 0, 2, 1, which reverses the winding of the face. The index
    // uses kept, not i, so skipped faces leave no gaps.
    triangles[kept * 3 + 1] = f->vertex[2]->position;
    triangles[kept * 3 + 2] = f->vertex[1]->position;
    ++kept;
  }
  if (kept == 0) return;
  D3D8_RenderCarShadow(triangles, kept, &r.position, radius, &m, car,
                       parts ? parts->lists : nullptr, parts ? parts->count : 0,
                       parts ? parts->matrices : nullptr, &r.forward);
}

// The body with the environment pass around it.
void draw_body(NewrenderSlot& slot, int car, const Matrix4& world, const Vector3& position) {
  D3D8_SetWorldMatrix(&world);
  set_material(slot.body);
  const bool env = D3D8_EnvironmentMappingOn();
  if (env) D3D8_SetEnvironmentMapPass(true, &world, &slot.previous_position, car);
  // Stored between the two calls: the first still receives the position of the body's previous
  // drawing. It is stored with environment mapping off as well, so switching it on does not meet
  // an old position.
  slot.previous_position = position;
  draw_node(slot.model);
  if (env) D3D8_SetEnvironmentMapPass(false, &world, &slot.previous_position, car);
}

// The wheel's centre in the car's own axes. The extension lowers it, just as it lowers the body's
// suspension points, and the offset corrects for a changed tyre radius: height 0.30, extension
// 0.05 and offset 0.02 give 0.27.
Vector3 wheel_position(int car, int w, const FrameCarRecord& r, const NewrenderWheelScale& scale) {
  Vector3 p = cars[car].wheels[w].local_position;
  p.y = p.y - r.extension[w] + scale.offset;
  return p;
}

// Parts 0-3 the wheels, 4 with the body's material and matrix, 5 with the
// second material; later parts keep what part 5 left.
void draw_parts(NewrenderSlot& slot, int car, const FrameCarRecord& r, const Matrix4& m,
                const Matrix4& b, bool near_car, ShadowParts* parts) {
  set_material(slot.second);
  int k = 0;
  for (PoolListNode* n = slot.model->children.head.next; n->next; n = n->next, ++k) {
    auto* part = static_cast<SceneNode*>(n->data);
    if (k < kCarWheels) {
      const NewrenderWheelScale& ws = slot.wheels[k];
      Matrix4 w = translation(wheel_position(car, k, r, ws)) * m;
      if (near_car) {
        Matrix4 scale = identity();
        // The wheel's axle lies along x, so the width scales x and the radius scales y and z.
        scale.m[0][0] = ws.width, scale.m[1][1] = ws.radius, scale.m[2][2] = ws.radius;
        const float spin = k < 2 ? r.front_spin_angle : r.rear_spin_angle;
        // The order matters: scale and spin act in the wheel's own axes, then the steering turns
        // the spinning wheel, and only then is it moved to its place on the car. Steering before
        // the spin would make the axle itself tumble around.
        w = scale * rotation_x(spin) * rotation_y(r.steer_angle[k]) * w;
      }
      D3D8_SetWorldMatrix(&w);
      draw_node(part);
      if (parts) parts->add(part, w);
    } else if (k == 4) {
      set_material(slot.body);
      D3D8_SetWorldMatrix(&b);
      draw_node(part);
      if (parts) parts->add(part, m);
    } else if (k == 5) {
      set_material(slot.second);
      // No world matrix is set here, so part 5 is drawn with the one part 4 left, as are the later
      // parts.
      draw_node(part);
      if (parts) parts->add(part, m);
    } else {
      draw_node(part);
    }
  }
}

// Gives two poses: m is the car's plain pose, b the same pose with the slot's tilt and height
// adjustment applied first. Being on the left, the adjustment works in the car's own axes, so on a
// rolled car the height still moves along the car's up direction.
void body_matrices(const NewrenderSlot& slot, const FrameCarRecord& r, Matrix4* m, Matrix4* b) {
  newrender_matrix_from_axes(m, r.right, r.up, r.forward, r.position);
  Matrix4 local = rotation_x(slot.x_rotation);
  local.m[3][1] += slot.height_adjust;
  *b = local * *m;
}

void draw_car_near(int car, const FrameCarRecord& r, int pass_stamp) {
  NewrenderSlot& slot = g.slots[car];
  // A fresh stamp for this car; body_matrices and the drawing below run under it, and the pass's
  // own stamp is put back at the end.
  newrender_next_stamp();
  apply_suspension(slot, r);
  Matrix4 m, b;
  body_matrices(slot, r, &m, &b);
  const int shadow_light = D3D8_SelectLights(car, r.position.x, r.position.y, r.position.z);
  ShadowParts parts;
  draw_body(slot, car, b, r.position);
  parts.add(slot.model, m);
  draw_parts(slot, car, r, m, b, true, &parts);
  // Drawn after the body and parts, since those calls fill the list of parts the shadow is made
  // from. The world matrix is reset first because the track triangles are already in world
  // coordinates.
  if (shadow_light && g.shadows) {
    const Matrix4 id = identity();
    D3D8_SetWorldMatrix(&id);
    draw_car_shadow(car, r, m, 1, &parts);
  }
  QS2_SetFrameNumber(pass_stamp);
}

// The cheaper drawing: the body's suspension points are not moved and the wheels neither spin nor
// steer, though they still follow the extension. The shadow gets no part list, so it can be drawn
// before the car.
void draw_car_far(int car, const FrameCarRecord& r, int pass_stamp) {
  NewrenderSlot& slot = g.slots[car];
  state(2);
  newrender_next_stamp();
  Matrix4 m, b;
  body_matrices(slot, r, &m, &b);
  const int shadow_light = D3D8_SelectLights(car, r.position.x, r.position.y, r.position.z);
  if (shadow_light && g.shadows) {
    const Matrix4 id = identity();
    D3D8_SetWorldMatrix(&id);
    draw_car_shadow(car, r, m, 0, nullptr);
  }
  draw_body(slot, car, m, r.position);
  draw_parts(slot, car, r, m, b, false, nullptr);
  QS2_SetFrameNumber(pass_stamp);
}

ScreenVertex screen_vertex(float x, float y, uint32_t colour) {
  return ScreenVertex{x, y, 0.0f, 0.0f, 0.0f, colour};
}

void line(int x0, int y0, int x1, int y1, uint32_t colour) {
  ScreenVertex a = screen_vertex(float(x0), float(y0), colour),
               b = screen_vertex(float(x1), float(y1), colour);
  drv()->DrawLine(&a, &b);
}

void draw_mirror_frame() {
  const NewrenderMirror& m = g.mirror;
  const int l = m.left, t = m.top, r = m.right, b = m.bottom;
  // Three pixels out: lit from the top left.
  line(l - 3, t - 3, r + 3, t - 3, kMirrorLight);
  line(l - 3, t - 3, l - 3, b + 3, kMirrorLight);
  // Runs to r + 4 so that the corner pixel at r + 3, b + 3 is filled whether or not a line's end
  // pixel is drawn.
  line(l - 3, b + 3, r + 4, b + 3, kMirrorDark);
  line(r + 3, t - 3, r + 3, b + 3, kMirrorDark);
  // Two pixels out.
  line(l - 2, t - 2, r + 2, t - 2, kMirrorMiddle);
  line(l - 2, t - 2, l - 2, b + 2, kMirrorMiddle);
  line(l - 2, b + 2, r + 3, b + 2, kMirrorMiddle);
  line(r + 2, t - 2, r + 2, b + 2, kMirrorMiddle);
  // One pixel out: the inner bevel, lit from the bottom right.
  line(l - 1, t - 1, r + 1, t - 1, kMirrorDark);
  line(l - 1, t - 1, l - 1, b + 1, kMirrorDark);
  line(l - 1, b + 1, r + 2, b + 1, kMirrorLight);
  line(r + 1, t - 1, r + 1, b + 1, kMirrorLight);
}

bool car_tags_allowed() {
  const int message = newrender_neighbours().hud_race_message();
  return !g.replay_playback && message != 9 && message != 1;
}

void draw_car_tags() {
  state(kStateAlphaModulateOn);
  state(kStateTextureClamp);
  newrender_neighbours().draw_car_tags();
  state(29);
}

}  // namespace

void newrender_matrix_from_axes(Matrix4* out, const Vector3& right, const Vector3& up,
                                const Vector3& forward, const Vector3& position) {
  const Vector3 rows[4] = {right, up, forward, position};
  for (int i = 0; i < 4; ++i) {
    out->m[i][0] = rows[i].x;
    out->m[i][1] = rows[i].y;
    out->m[i][2] = rows[i].z;
    out->m[i][3] = i == 3 ? 1.0f : 0.0f;
  }
}

void newrender_draw_cars() {
  const PhysicsFrame* f = framering_display();
  const CameraPose& pose = f->camera;
  // Callers must set the pass's stamp before calling; it is read here and restored after each car.
  const int pass_stamp = QS2_GetFrameNumber();
  const int count = std::min(car_count, kNewrenderSlots);
  for (int i = 0; i < count; ++i) {
    NewrenderSlot& slot = g.slots[i];
    // Drawn in either pass of the frame: the mirror's keeps the main view's.
    if (!g.mirror_pass) slot.visible = 0;
    // A list whose first node has no next is empty, so a model without body meshes is skipped
    // before its first mesh is read below.
    if (!slot.model || slot.model->meshes.head.next->next == nullptr) continue;
    if (cars[i].motion_mode == kMotionOut) continue;
    if (i == pose.interior_car) continue;
    const bool follow = i == pose.follow_car;
    // The mirror looks out from the followed car's position, so that car would fill its view from
    // inside.
    if (g.mirror_pass && follow) continue;
    if (camera_get_mode() == kCameraCarSee && i == car_player) continue;
    const FrameCarRecord& r = f->cars[i];
    // Measured from the frame's camera in both passes, so the mirror also picks near or far
    // drawing by the distance to the main camera.
    const float d2 = dist2(pose.position, r.position);
    bool seen = true;
    if (!follow && d2 >= kCullTestDistance2) {
      const auto* body = static_cast<const EngineObject*>(slot.model->meshes.head.next->data);
      const float lo[3] = {body->box_min[0] + r.position.x, body->box_min[1] + r.position.y,
                           body->box_min[2] + r.position.z};
      const float hi[3] = {body->box_max[0] + r.position.x, body->box_max[1] + r.position.y,
                           body->box_max[2] + r.position.z};
      if (QS2_BoxCulled(lo, hi, QS2_GetCullingMatrix())) {
        if (g.mirror_pass) continue;
        // A car last seen in frame 100 is still drawn in frame 120 and dropped in frame 121. The
        // start value of -1000 keeps a car that was never in view from being held.
        if (g.frame_counter - slot.last_seen > kCullHoldFrames) continue;
        seen = false;
      }
    }
    // Neither a held car nor the mirror refreshes this, otherwise the hold would keep renewing
    // itself.
    if (seen && !g.mirror_pass) slot.last_seen = g.frame_counter;
    slot.visible = 1;
    slot.drawn_frame = g.frame_counter;
    int c;
    // The first test wins: with car detail 0, or in the mirror, even the followed car gets class
    // 2.
    if (g.car_detail == 0 || g.mirror_pass)
      c = 2;
    else if (g.car_detail == 2 || follow || g.capture != 0)
      c = 0;
    else
      c = d2 < kMiddleDetail2 ? 1 : 2;
    // The level stays in the record after drawing, so it must be set before each drawing;
    // otherwise the main view would inherit the mirror's coarse level.
    set_lod_levels(slot.model, c);
    ++g.car_counts[c];
    // Independent of the detail class: with car detail 1, an unfollowed car 300 away has d2 =
    // 90000, so it gets class 2 yet still the full drawing.
    if (d2 < kNearCar2)
      draw_car_near(i, r, pass_stamp);
    else
      draw_car_far(i, r, pass_stamp);
  }
  // Every silhouette of the pass, projected in one draw.
  D3D8_FlushCarShadows();
  const Matrix4 id = identity();
  D3D8_SetWorldMatrix(&id);
}

void newrender_draw_mirror() {
  const PhysicsFrame* f = framering_display();
  const CameraPose& pose = f->camera;
  if (pose.follow_car >= kNewrenderSlots || pose.follow_car >= car_count) return;
  const FrameCarRecord& car = f->cars[pose.follow_car];
  const NewrenderMirror& m = g.mirror;
  const Vector3 position = car.position;
  // Only forward is reversed while right stays the car's own. That flips the handedness of the
  // view, which is the left-right swap of a mirror, and is why the culling direction is reversed
  // for this pass.
  const Vector3 forward{-car.forward.x, -car.forward.y, -car.forward.z};
  const Vector3 up = car.up, right = car.right;

  // From here on shadows, far distance, display size, viewport, culling direction and pass flags
  // are changed for the mirror and put back at the end. An early return added below this point
  // would leave them set for the next frame.
  const int saved_shadows = g.shadows;
  g.shadows = 0;
  const float saved_far = QS2_GetFarCullDistance();
  QS2_SetFarCullDistance(g.rear_fog_stop);
  const float width = float(m.right - m.left);
  display_size = {width, width};
  const int pass_stamp = newrender_next_stamp();

  set_camera(position, forward, up, right);
  Matrix4* culling = QS2_GetCullingMatrix();
  // Column 1 yields the y of a transformed row vector. This must follow set_camera, which rebuilds
  // the matrix.
  for (int row = 0; row < 4; ++row) culling->m[row][1] *= m.cull_y;
  const Vector3 target{position.x + forward.x, position.y + forward.y, position.z + forward.z};
  D3D8_SetViewLookAt(&position, &target, &up);
  const Matrix4 id = identity();
  D3D8_SetWorldMatrix(&id);
  D3D8_ClearTextureStage(0);

  // The background in the sky's colour, behind everything the mirror shows.
  D3D8_SetFarScreenDepth(1);
  // Always passing the test while writing far depth replaces the main view's depths inside the
  // rectangle. Without it, near objects of the main view would hide the mirror's scene.
  state(kStateDepthTestAlways);
  state(kStateDepthWriteOn);
  const float l = float(m.left), t = float(m.top), r = float(m.right), b = float(m.bottom);
  ScreenVertex q[4] = {screen_vertex(l, t, g.sky_colour), screen_vertex(r, t, g.sky_colour),
                       screen_vertex(r, b, g.sky_colour), screen_vertex(l, b, g.sky_colour)};
  drv()->DrawQuad(&q[0], &q[1], &q[2], &q[3]);
  D3D8_SetFarScreenDepth(0);
  state(kStateDepthTestOff);
  // Drawn before the viewport shrinks, because its lines lie up to three pixels outside the
  // mirror's rectangle.
  draw_mirror_frame();

  // The rectangle is inclusive and the viewport's end is not, hence the + 1.
  D3D8_SetViewport(m.left, m.top, m.right + 1, m.bottom + 1);
  D3D8_SetMirrorView(&position, &target, &up);
  state(kStateDepthTestOn);
  state(kStateFogOn);
  state(kStateCullClockwise);
  g.mirror_pass = 1;
  QS2_SetSpecialPassFlags(1, 0);
  state(kStateSpecularOff);
  QS2_VisWalk(&position);
  QS2_SetFrameNumber(pass_stamp);
  newrender_draw_cars();
  if (g.alpha_loaded) D3D8_RenderAlphaMeshes();
  state(kStateSpecularOn);
  state(kStateFogOff);
  state(kStateDepthWriteOff);
  state(kStateDepthTestOff);
  newrender_neighbours().draw_name_tags(g.spectator);
  state(kStateDepthTestOn);
  state(kStateDepthWriteOn);
  state(kStateCullCounterClockwise);
  if (car_tags_allowed()) draw_car_tags();

  D3D8_RestoreProjection();
  g.shadows = saved_shadows;
  QS2_SetFarCullDistance(saved_far);
  display_size = {float(g.screen_w), float(g.screen_w)};
  g.mirror_pass = 0;
  QS2_SetSpecialPassFlags(0, 0);
  D3D8_SetViewport(0, 0, g.screen_w, g.screen_h);
}

int newrender_render_frame(void (*overlay)()) {
  const PhysicsFrame* f = framering_display();
  const CameraPose& pose = f->camera;
  const Vector3 position = pose.position;
  const RenderDriver* d = drv();

  set_camera(position, pose.forward, pose.up, pose.right);
  const int pass_stamp = newrender_next_stamp();

  d->ClearScreen();
  state(kStateBeginScene);
  state(kStateNormalFilter);
  if (camera_get_mode() == kCameraCarSee) {
    float a = 0.0f, b = 0.0f;
    camera_get_shake(&a, &b);
    D3D8_RenderCockpit(a, b);
  }
  const Vector3 target{position.x + pose.forward.x, position.y + pose.forward.y,
                       position.z + pose.forward.z};
  D3D8_SetViewLookAt(&position, &target, &pose.up);
  const Matrix4 id = identity();
  D3D8_SetWorldMatrix(&id);

  // Runs before the cars are drawn: a request of 1 becomes 2, so this frame's cars are drawn with
  // a capture pending. The next frame makes the driver call and clears the request ahead of its
  // own cars.
  if (g.capture == 1) {
    g.capture = 2;
  } else if (g.capture == 2) {
    d->Reserved28();
    g.capture = 0;
  }

  state(2);
  state(29);
  QS2_VisWalk(&position);
  QS2_SetFrameNumber(pass_stamp);
  newrender_neighbours().skidmark_draw();

  // Reset once per frame and not in the mirror pass, so a car drawn in both passes is counted
  // twice.
  g.car_counts[0] = g.car_counts[1] = g.car_counts[2] = 0;
  newrender_draw_cars();
  D3D8_DisableLights();
  car_fill_wheel_render_data();

  if (g.alpha_loaded) D3D8_RenderAlphaMeshes();
  if (g.car_tags && car_tags_allowed()) draw_car_tags();

  QS2_LodUpdate(&position);
  newrender_neighbours().lap_debug_draw();
  newrender_neighbours().exhaust_draw();
  // Particles are still tested against the scene's depth but do not write their own, so they
  // cannot hide what is drawn after them.
  state(kStateDepthWriteOff);
  state(kStateAlphaModulateOn);
  Particles_Render();

  if (!g.replay_playback && !g.victory_lap) {
    // The mud lies in front of the whole scene, so depth must not reject it.
    state(kStateDepthTestOff);
    state(kStateAlphaModulateOn);
    newrender_neighbours().draw_visor_mud();
  }
  if (!g.victory_lap) newrender_neighbours().draw_name_tags(g.spectator);
  state(kStateDepthTestOn);
  state(kStateDepthWriteOn);
  state(kStateAlphaModulateOff);

  // Comes after the main view, which it paints over, and before the overlay, which stays on top of
  // it.
  if (g.mirror.enabled && g.mirror_allowed) newrender_draw_mirror();
  D3D8_DrawFrameStats();
  if (overlay) overlay();
  state(kStateEndScene);
  // The slots recorded the value before this increment, so after the call a car just drawn has a
  // drawn_frame one below the counter.
  return ++g.frame_counter;
}
