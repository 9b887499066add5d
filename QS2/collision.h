// Collision queries over the scene's faces: the sphere query that gathers
// the faces near a point, the segment ray cast, and the face-distance
// functions that the wheel and body contact code builds on.
//
// The geometry is the renderer's run-time form of a model (engine_types.h):
// every EngineObject of the scene's view hierarchy (visibility.h) may carry a
// collision tree whose leaves name its faces. A face's collision normal
// is cross(V2 - V0, V1 - V0), V0..V2 the positions of its vertices 0..2; the
// ray cast and the distances use it through a projection of the face onto
// the plane of the two coordinates its normal is least along:
//   drop x when |nx| > |ny| and |nx| > |nz|, else y when |ny| > |nz|, else z;
//   the kept pair (i, j) is (y, z), (z, x) or (x, y) for a dropped x, y or z
//   whose normal component is positive, and (z, y), (x, z) or (y, x) when it
//   is zero or negative.
// In that plane V0, V2, V1 run counter-clockwise, and a point H lies on the
// inner side of (or on) the edge a -> b when (b - a) x (H - a) >= 0, with
// u x w = u.i w.j - u.j w.i. The edges are V0 -> V2, V2 -> V1, V1 -> V0.
//
// No query allocates memory. They keep their state (the query sphere, the
// eye point, the best hit so far) in module scratch variables, so they are
// not re-entrant. The queries compute in 32-bit SSE floats, which round to
// nearest at single precision by themselves, so they load no floating-point
// control word and leave the caller's untouched. Main thread only.
#pragma once
#include <cstdint>

#include "QS2/engine_types.h"
#include "QS2/pool_list.h"
#include "QS2/qs2_maths.h"

// The size of the car physics' face list: the most records one sphere query
// around a car may write.
constexpr int kQS2FaceListSize = 1024;

// Returned by the face distances when the face is out of reach.
constexpr float kQS2OutOfReach = 1e20f;

// One face found by the sphere query (44 bytes with 32-bit pointers).
struct FaceContact {
  float box_min[3];  // the leaf's box, dequantised
  float box_max[3];
  Face* face;
  Vector3 normal;  // the face's unit collision normal
  uint32_t user;   // not written by the query; free for the caller
};

// Unit normal cross(V2 - V0, V1 - V0) / its length.
void QS2_FaceNormal(const Face* face, Vector3* normal);
// The same cross product, not normalised.
void QS2_FaceNormalRaw(const Face* face, Vector3* out);
// Pointers to the positions of vertex 0, vertex 2 and vertex 1, in that order.
void QS2_GetFaceVertices(Face* face, Vector3** a, Vector3** b, Vector3** c);

// Binds a tree read from a data file to the object's face array, in which
// its leaves' face indices count (the renderer's model load calls it once
// per object). The reader has checked the indices against the mesh's face
// count.
void QS2_BindCollisionTree(CollisionRoot* root, Face* faces);

// The list that the sphere query adds every object it enters to (at the
// head, without a duplicate test), or null for none. The car physics sets
// its current car's list around each query.
void QS2_SetTouchedObjectList(PoolList* list);
PoolList* QS2_GetTouchedObjectList();

// Box test of the sphere query: 1 when the squared distance from p to the
// box [min, max] is not greater than r2. Per axis the gap is 0 when
// min <= p <= max, else the distance to the plane p lies beyond.
// Inline: the car physics tests every face of its list against each of its
// spheres.
inline float QS2_BoxGap(float min, float max, float p) {
  float below = min - p, above = p - max;
  float outside_above = above > 0.0f ? above : 0.0f;
  return below > 0.0f ? below : outside_above;
}
inline int QS2_BoxTouchesSphere(const float min[3], const float max[3], const Vector3* p,
                                float r2) {
  float gx = QS2_BoxGap(min[0], max[0], p->x);
  float gy = QS2_BoxGap(min[1], max[1], p->y);
  float gz = QS2_BoxGap(min[2], max[2], p->z);
  return gx * gx + gy * gy + gz * gz <= r2;
}

// Gathers the faces whose leaf boxes the sphere (centre, squared radius)
// touches, walking the view hierarchy from `root` and each entered object's
// collision tree depth first, children in stored order. The root's own box
// is not tested when it has children; a collision tree whose root is itself
// a leaf yields nothing. With an eye point, faces whose collision normal
// points away from it ((eye - V0) . N < 0) are skipped. At most `max`
// records are written (the walk goes on, so the touched-object list still
// sees every object in reach); *count receives the number written.
void QS2_CollectFacesInSphere(const ViewHierNode* root, FaceContact* out, int* count, int max,
                              float radius_squared, const Vector3* centre, const Vector3* eye);

// Casts the segment origin .. origin + d through the collision trees of the
// scene's view hierarchy (QS2_GetViewHierRoot). *face receives the nearest
// face hit at a fraction of d below 1.0 (a face exactly at the segment's end
// is not hit), from either side, and *hit the hit point; with nothing hit
// (or a zero segment, or no scene) *face is null and *hit is not written.
void QS2_RayCast(const Vector3* origin, const Vector3* d, Face** face, Vector3* hit);

// e = n.d; 0 when e <= 0, else (n.p - (n.V0 + offset)) / e.
float QS2_FacePlaneHitDistance(const FaceContact* contact, const Vector3* p, const Vector3* d,
                               float offset);
// QS2_SweptFaceDistance without motion.
float QS2_PointFaceDistance(const Vector3* centre, const FaceContact* contact, float radius,
                            float reach);
// Separation of a sphere from the face along its normal: the plane distance
// minus the radius when the centre's foot point lies inside the face, else
// the separation from the nearest vertex or edge line (with the plain
// radius); negative when the sphere penetrates the face, kQS2OutOfReach when
// the face is further than radius + reach or the sphere misses its edges.
// With a motion vector the radius grows by |n . motion| x motion_factor for
// the plane test and the inside case.
float QS2_SweptFaceDistance(const Vector3* motion, const Vector3* centre,
                            const FaceContact* contact, float radius, float motion_factor,
                            float reach);

// Forgets the touched-object list (engine state reset).
void QS2_CollisionResetState();
