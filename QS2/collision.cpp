/*
 * Finds the scene's faces near a sphere or along a segment, and measures how far a sphere lies
 * from a face. Both queries load their scratch (g_sphere or g_ray), then recurse through the view
 * hierarchy into the objects' collision trees, rejecting boxes on the way down. Leaf faces end in
 * sphere_record, which fills the caller's array, or in ray_face, which keeps the nearest hit in
 * g_ray. The distance functions take the contact records of the sphere query, use no scratch, and
 * share the edge test classify with the ray cast.
 */
#include "QS2/collision.h"

#include <cmath>

#include "QS2/visibility.h"

namespace {

// --- scratch of the queries ---------------------------------------------------

PoolList* g_touched = nullptr;

// The sphere query.
struct SphereQuery {
  float centre[3];
  float r2;
  // Meaningful only while has_eye is true; otherwise it may still hold the point of an earlier
  // query.
  Vector3 eye;
  bool has_eye;
  FaceContact* out;
  int count;
  int max;
};
SphereQuery g_sphere;

// The ray cast.
struct RayQuery {
  float o[3];
  float d[3];
  float inv[3];  // 1/d per axis, 0 where d is 0
  float length2;
  // Fraction of d at the nearest hit so far. It starts at 1 and shrinks with each accepted face.
  float best_t;
  Face* best_face;
  Vector3 hit;
};
RayQuery g_ray;

inline Vector3 sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline const Vector3& pos(const Face* f, int k) { return f->vertex[k]->position; }

// V2 comes before V1 in the product, which sets the side the normal points to: V0 (0,0,0), V1
// (1,0,0), V2 (0,1,0) give (0,0,-1). The length is twice the triangle's area.
inline Vector3 raw_normal(const Face* f) {
  const Vector3& v0 = pos(f, 0);
  return cross(sub(pos(f, 2), v0), sub(pos(f, 1), v0));
}

// --- projection of a face -------------------------------------------------------

// The two coordinates kept for a face of normal n (see the header).
struct Projection {
  int i, j;
};

// Dropping the largest component keeps the projected triangle from collapsing to a line. Swapping
// the pair when that component is not positive keeps the winding the same, so one >= 0 test serves
// faces of either direction.
inline Projection project(const Vector3& n) {
  float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  if (ax > ay && ax > az) return n.x > 0.0f ? Projection{1, 2} : Projection{2, 1};
  if (ay > az) return n.y > 0.0f ? Projection{2, 0} : Projection{0, 2};
  return n.z > 0.0f ? Projection{0, 1} : Projection{1, 0};
}

inline float coord(const Vector3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

// (b - a) x (h - a) in the projection.
inline float edge_side(const Projection& p, const Vector3& a, const Vector3& b, const Vector3& h) {
  float ui = coord(b, p.i) - coord(a, p.i), uj = coord(b, p.j) - coord(a, p.j);
  float wi = coord(h, p.i) - coord(a, p.i), wj = coord(h, p.j) - coord(a, p.j);
  return ui * wj - uj * wi;
}

// Bit 0: h on the inner side of V0 -> V2; bit 1: of V2 -> V1; bit 2: of V1 -> V0.
inline int classify(const Face* f, const Vector3& n, const Vector3& h) {
  Projection p = project(n);
  const Vector3 &v0 = pos(f, 0), &v1 = pos(f, 1), &v2 = pos(f, 2);
  // Zero counts as inside, so a point on an edge shared by two faces is not lost between them.
  // With V0 (0,0,0), V1 (1,0,0), V2 (0,1,0), the point (0.25,0.25,0) sets all three bits and gives
  // 7, while (1,1,0) fails only V2 -> V1 and gives 5.
  return (edge_side(p, v0, v2, h) >= 0.0f ? 1 : 0) | (edge_side(p, v2, v1, h) >= 0.0f ? 2 : 0) |
         (edge_side(p, v1, v0, h) >= 0.0f ? 4 : 0);
}

// --- sphere query -------------------------------------------------------------

// The gap on one axis: 0 inside [min, max], else the distance to the plane
// beyond which p lies. Written as selects so the compiler keeps it free of
// branches.
inline float gap(float min, float max, float p) { return QS2_BoxGap(min, max, p); }

inline bool box_touches(const float min[3], const float max[3]) {
  const float* c = g_sphere.centre;
  float gx = gap(min[0], max[0], c[0]);
  float gy = gap(min[1], max[1], c[1]);
  float gz = gap(min[2], max[2], c[2]);
  return gx * gx + gy * gy + gz * gz <= g_sphere.r2;
}

void sphere_record(Face* f, const float min[3], const float max[3]) {
  SphereQuery& q = g_sphere;
  if (q.count >= q.max) return;
  Vector3 normal = raw_normal(f);
  // Only the sign matters here, so the raw normal will do and faces turned away are dropped before
  // the square root. A face seen exactly edge-on gives 0 and is kept.
  if (q.has_eye && dot(sub(q.eye, pos(f, 0)), normal) < 0.0f) return;
  FaceContact& c = q.out[q.count++];
  for (int k = 0; k < 3; ++k) {
    c.box_min[k] = min[k];
    c.box_max[k] = max[k];
  }
  c.face = f;
  float length = std::sqrt(dot(normal, normal));
  c.normal = {normal.x / length, normal.y / length, normal.z / length};
}

// Walks the `count` children of a node from nodes[first], whose box minimum
// is `origin`: each child's box is tested here, so only entered children
// cost a call. A gap is never negative or NaN, so one axis whose squared gap
// alone exceeds r2 rejects the box before the other axes are dequantised:
// the sum of the three squares could not be smaller.
void sphere_tree_children(const CollisionRoot* tree, uint32_t first, uint32_t count,
                          const float origin[3]) {
  const float* c = g_sphere.centre;
  const float r2 = g_sphere.r2;
  const CollisionNode* n = tree->nodes + first;
  for (const CollisionNode* last = n + count; n != last; ++n) {
    const float scale = n->scale;
    float min[3], max[3];
    // Boxes are stored as steps of the node's scale from the parent's minimum. With origin 10,
    // scale 0.5, q[0] = 4 and q[3] = 10, the box spans 12 to 15 on x.
    min[0] = origin[0] + float(n->q[0]) * scale;
    max[0] = origin[0] + float(n->q[3]) * scale;
    const float gx = gap(min[0], max[0], c[0]);
    if (gx * gx > r2) continue;
    min[2] = origin[2] + float(n->q[2]) * scale;
    max[2] = origin[2] + float(n->q[5]) * scale;
    const float gz = gap(min[2], max[2], c[2]);
    if (gz * gz > r2) continue;
    min[1] = origin[1] + float(n->q[1]) * scale;
    max[1] = origin[1] + float(n->q[4]) * scale;
    const float gy = gap(min[1], max[1], c[1]);
    if (!(gx * gx + gy * gy + gz * gz <= r2)) continue;
    // index has two meanings: for a node with children it is the first child's place in nodes, for
    // a leaf it is the face number. The children are relative to this node's minimum, so min is
    // passed down as their origin.
    if (n->child_count)
      sphere_tree_children(tree, n->index, n->child_count, min);
    else
      sphere_record(&tree->faces[n->index], min, max);
  }
}

// The first child_count nodes are the top level of the tree. The tree's own box is not tested
// here; its minimum serves just as the origin for those nodes.
void sphere_enter_tree(const CollisionRoot* tree) {
  sphere_tree_children(tree, 0, tree->child_count, tree->min);
}

void sphere_view_walk(const ViewHierNode* n) {
  if (!box_touches(n->min, n->max)) return;
  if (n->child_count) {
    for (uint32_t i = 0; i < n->child_count; ++i) sphere_view_walk(n->children[i]);
    return;
  }
  EngineObject* object = n->object;
  if (!object || !object->collision_tree) return;
  // Listed before the tree is walked, so an object whose box is touched appears in the list even
  // when none of its faces is recorded.
  if (g_touched) QS2_ListAddHead(g_touched, object);
  sphere_enter_tree(object->collision_tree);
}

// --- ray cast ---------------------------------------------------------------

// Whether the segment enters the box (slab test from the origin's side).
bool segment_enters(const float min[3], const float max[3]) {
  // Picks on each axis the box plane facing the origin; the box is entered where the last of these
  // planes is crossed. For a box from 2 to 3 on x and an origin at x = 0 within its y and z
  // ranges, d = (4,0,0) gives t = 0.5 and enters. With d = (1,0,0) t is 2, the squared entry
  // distance 4 exceeds the squared length 1, and the box is missed.
  const RayQuery& r = g_ray;
  float candidate[3];
  bool inside[3];
  for (int k = 0; k < 3; ++k) {
    inside[k] = false;
    if (r.o[k] < min[k])
      candidate[k] = min[k];
    else if (r.o[k] > max[k])
      candidate[k] = max[k];
    else
      inside[k] = true;
  }
  if (inside[0] && inside[1] && inside[2]) return true;
  float t[3];
  // -1 marks an axis with no plane to cross: the origin is already between its planes, or the
  // segment runs parallel to them. If the largest t is still negative, the box lies behind or
  // beside the segment.
  for (int k = 0; k < 3; ++k)
    t[k] = !inside[k] && r.d[k] != 0.0f ? (candidate[k] - r.o[k]) * r.inv[k] : -1.0f;
  int axis = t[0] > t[1] && t[0] > t[2] ? 0 : t[1] > t[2] ? 1 : 2;
  float tw = t[axis];
  if (tw < 0.0f) return false;
  float entry2 = 0.0f;
  for (int k = 0; k < 3; ++k) {
    float e = r.o[k] + tw * r.d[k];
    // The chosen axis is exempt because the point lies on that plane by construction, and rounding
    // could put it just outside.
    if (k != axis && (e < min[k] || e > max[k])) return false;
    float step = e - r.o[k];
    entry2 += step * step;
  }
  return entry2 <= r.length2;
}

void ray_face(Face* f) {
  RayQuery& r = g_ray;
  Vector3 n;
  QS2_FaceNormal(f, &n);
  Vector3 o{r.o[0], r.o[1], r.o[2]}, d{r.d[0], r.d[1], r.d[2]};
  // Numerator and denominator both change sign with the normal, so a face is hit from either side.
  // For a segment parallel to the plane the division gives an infinity, which the range test
  // rejects, or a NaN, which passes that test but sets no bit in classify and is rejected there.
  float t = -(dot(n, o) - dot(n, pos(f, 0))) / dot(n, d);
  // Of two faces at the same t, the one visited first stays.
  if (t < 0.0f || t >= r.best_t) return;
  Vector3 h{o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
  if (classify(f, n, h) != 7) return;
  r.best_t = t;
  r.best_face = f;
  r.hit = h;
}

void ray_tree_walk(const CollisionRoot* tree, const CollisionNode& n, const float origin[3]) {
  float min[3], max[3];
  for (int k = 0; k < 3; ++k) {
    min[k] = origin[k] + float(n.q[k]) * n.scale;
    max[k] = origin[k] + float(n.q[k + 3]) * n.scale;
  }
  // Boxes are tested against the whole segment, not against the best hit so far, so the result
  // does not rely on the order of the children.
  if (!segment_enters(min, max)) return;
  if (n.child_count) {
    const CollisionNode* children = tree->nodes + n.index;
    for (int i = 0; i < n.child_count; ++i) ray_tree_walk(tree, children[i], min);
    return;
  }
  ray_face(&tree->faces[n.index]);
}

void ray_view_walk(const ViewHierNode* n) {
  if (!segment_enters(n->min, n->max)) return;
  if (n->child_count) {
    for (uint32_t i = 0; i < n->child_count; ++i) ray_view_walk(n->children[i]);
    return;
  }
  const EngineObject* object = n->object;
  if (!object || !object->collision_tree) return;
  const CollisionRoot* tree = object->collision_tree;
  if (!segment_enters(tree->min, tree->max)) return;
  // A tree that is a single leaf keeps its face number in the low 16 bits of face_index. The
  // sphere query skips such trees, so the two queries can differ on the same object.
  if (tree->child_count == 0) {
    ray_face(&tree->faces[tree->face_index & 0xFFFF]);
    return;
  }
  for (uint32_t i = 0; i < tree->child_count; ++i) ray_tree_walk(tree, tree->nodes[i], tree->min);
}

}  // namespace

// --- faces --------------------------------------------------------------------

void QS2_FaceNormal(const Face* face, Vector3* normal) {
  Vector3 n = raw_normal(face);
  float length = std::sqrt(dot(n, n));
  *normal = {n.x / length, n.y / length, n.z / length};
}

void QS2_FaceNormalRaw(const Face* face, Vector3* out) { *out = raw_normal(face); }

void QS2_GetFaceVertices(Face* face, Vector3** a, Vector3** b, Vector3** c) {
  *a = &face->vertex[0]->position;
  *b = &face->vertex[2]->position;
  *c = &face->vertex[1]->position;
}

void QS2_BindCollisionTree(CollisionRoot* root, Face* faces) {
  // Just the pointer is stored, so the face array must stay in place for as long as queries can
  // reach the tree.
  if (root) root->faces = faces;
}

void QS2_SetTouchedObjectList(PoolList* list) { g_touched = list; }
PoolList* QS2_GetTouchedObjectList() { return g_touched; }

// --- queries ------------------------------------------------------------------

void QS2_CollectFacesInSphere(const ViewHierNode* root, FaceContact* out, int* count, int max,
                              float radius_squared, const Vector3* centre, const Vector3* eye) {
  SphereQuery& q = g_sphere;
  q.centre[0] = centre->x;
  q.centre[1] = centre->y;
  q.centre[2] = centre->z;
  q.r2 = radius_squared;
  q.has_eye = eye != nullptr;
  if (eye) q.eye = *eye;
  q.out = out;
  q.count = 0;
  q.max = max;
  if (root) {
    if (root->child_count) {
      for (uint32_t i = 0; i < root->child_count; ++i) sphere_view_walk(root->children[i]);
    } else if (box_touches(root->min, root->max)) {
      // A hierarchy of one leaf: its tree is walked without the touched list.
      const EngineObject* object = root->object;
      if (object && object->collision_tree && object->collision_tree->child_count)
        sphere_enter_tree(object->collision_tree);
    }
  }
  *count = q.count;
}

void QS2_RayCast(const Vector3* origin, const Vector3* d, Face** face, Vector3* hit) {
  RayQuery& r = g_ray;
  r.o[0] = origin->x;
  r.o[1] = origin->y;
  r.o[2] = origin->z;
  r.d[0] = d->x;
  r.d[1] = d->y;
  r.d[2] = d->z;
  r.best_t = 1.0f;
  r.best_face = nullptr;
  for (int k = 0; k < 3; ++k) r.inv[k] = r.d[k] != 0.0f ? 1.0f / r.d[k] : 0.0f;
  r.length2 = d->x * d->x + d->y * d->y + d->z * d->z;
  *face = nullptr;
  // Leaves before the walk with *face already null.
  if (r.length2 == 0.0f) return;
  if (const ViewHierNode* root = QS2_GetViewHierRoot()) ray_view_walk(root);
  *face = r.best_face;
  if (r.best_face) *hit = r.hit;
}

// The result counts lengths of d, stepping back from p against d to the face's plane moved by
// offset along the normal. With n = (0,1,0), V0 at y = 0, p at y = 3, d = (0,2,0) and offset 1 it
// is (3 - 1) / 2 = 1. A result of 0 can also mean that p is on that plane.
float QS2_FacePlaneHitDistance(const FaceContact* contact, const Vector3* p, const Vector3* d,
                               float offset) {
  const Vector3& n = contact->normal;
  float e = dot(n, *d);
  if (e <= 0.0f) return 0.0f;
  return (dot(n, *p) - (dot(n, pos(contact->face, 0)) + offset)) / e;
}

float QS2_PointFaceDistance(const Vector3* centre, const FaceContact* contact, float radius,
                            float reach) {
  return QS2_SweptFaceDistance(nullptr, centre, contact, radius, 0.0f, reach);
}

float QS2_SweptFaceDistance(const Vector3* motion, const Vector3* centre,
                            const FaceContact* contact, float radius, float motion_factor,
                            float reach) {
  const Vector3& n = contact->normal;
  const Face* f = contact->face;
  const Vector3 &v0 = pos(f, 0), &v1 = pos(f, 1), &v2 = pos(f, 2);
  float r = motion ? radius + std::fabs(dot(n, *motion)) * motion_factor : radius;
  float plane = dot(n, sub(*centre, v0));
  // plane is signed, so this limits the reach in front of the face alone; a centre behind it has a
  // negative plane distance and goes on.
  if (r + reach < plane) return kQS2OutOfReach;
  Vector3 foot{centre->x - plane * n.x, centre->y - plane * n.y, centre->z - plane * n.z};
  float s;
  int bits = classify(f, n, foot);
  switch (bits) {
    case 7: return plane - r;
    // One edge's inner side only: the corner where the two other edges meet.
    case 2: s = dot(sub(foot, v0), sub(foot, v0)); break;
    case 1: s = dot(sub(foot, v1), sub(foot, v1)); break;
    case 4: s = dot(sub(foot, v2), sub(foot, v2)); break;
    // Two inner sides: the line of the third edge.
    case 3:
    case 5:
    case 6: {
      const Vector3& a = bits == 3 ? v1 : bits == 5 ? v2 : v0;
      const Vector3& b = bits == 3 ? v0 : bits == 5 ? v1 : v2;
      Vector3 ab = sub(b, a), af = sub(foot, a);
      float along = dot(ab, af);
      // Pythagoras: the squared distance to the edge's line is |af|^2 minus the squared part along
      // ab. For ab = (4,0,0) and af = (1,2,0) that is 5 - 16/16 = 4.
      s = dot(af, af) - along * along / dot(ab, ab);
      break;
    }
    // No point is outside all three edges of a proper triangle, but NaN coordinates fail each
    // comparison and end up here.
    default: return kQS2OutOfReach;
  }
  r = radius;
  float r2 = r * r;
  // Also keeps the square root's argument positive. A sphere that just touches the corner or line
  // counts as a miss.
  if (s >= r2) return kQS2OutOfReach;
  // At a sideways distance of sqrt(s) the sphere extends sqrt(r2 - s) towards the plane. With
  // radius 5, s = 9 and plane 6 the separation is 6 - 4 = 2.
  return plane - std::sqrt(r2 - s);
}

void QS2_CollisionResetState() {
  // The scratch holds pointers into the scene and into the callers' buffers, so a reset drops them
  // along with the list.
  g_touched = nullptr;
  g_sphere = SphereQuery{};
  g_ray = RayQuery{};
}
