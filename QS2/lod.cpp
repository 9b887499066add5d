/*
 * Picks which of an object's meshes is used, so that the polygon total stays near a budget.
 * Records stay on one list from creation until all are freed; a second list of records to consider
 * and the drawn-polygon total are supplied from outside. An update ranks those records on a third
 * list, moves levels one step up or down as the budget allows, raises objects close to the camera
 * and empties both working lists. Level 0 is the coarsest, and the lists must be initialised
 * before use.
 */
#include "QS2/lod.h"

#include <cstdlib>

#include "QS2/engine.h"
#include "QS2/scene.h"
#include "core/etrace.h"

namespace {

PoolList g_all;
PoolList g_visible;
PoolList g_candidates;
bool g_ready = false;  // the lists have been made empty once
int g_drawn_polygons = 0;

void reset(PoolList* list) {
  if (g_ready)
    QS2_ListEmpty(list);
  else
    QS2_ListInit(list);
}

void* alloc(size_t bytes) {
  // A request for 0 bytes becomes 1, so null can only mean failure. Zeroing leaves pointers null
  // until they are set.
  void* p = std::calloc(1, bytes ? bytes : 1);
  if (!p) ETRACE_FATAL("Insufficient memory");
  return p;
}

void set_level(LodRecord* r, int level, int frame) {
  r->level = level;
  // Starts the hold that keeps QS2_LodRankCandidates from lowering this record again too soon.
  r->last_change_frame = frame;
  r->changed = 1;
}

float distance_sq(const Vector3& a, const float b[3]) {
  float dx = b[0] - a.x, dy = b[1] - a.y, dz = b[2] - a.z;
  return dx * dx + dy * dy + dz * dz;
}

// Inserts before the first candidate whose key is not greater: highest first,
// and a new record before earlier ones of an equal key.
void insert_by_key(LodRecord* r) {
  // The scan ends at the tail sentinel, which has no next, so an empty list gets its first record
  // in front of it.
  PoolListNode* n = g_candidates.head.next;
  while (n->next && static_cast<LodRecord*>(n->data)->sort_key > r->sort_key) n = n->next;
  QS2_ListInsertBefore(n, r);
}

// Raises a level wherever the camera is nearer than its switch distances.
// The camera goes through the culling matrix and the mesh centre through its
// node's world matrix before they are compared.
void apply_distance_minimum(const Vector3* camera) {
  Vector3 c;
  QS2_TransformPoint(&c, camera, QS2_GetCullingMatrix());
  for (PoolListNode* n = g_visible.head.next; n->next; n = n->next) {
    auto* r = static_cast<LodRecord*>(n->data);
    if (!r->switch_distances_sq) continue;
    int top = r->level_count - 1;
    const EngineObject* detailed = r->meshes[top];
    Vector3 centre{detailed->centre[0], detailed->centre[1], detailed->centre[2]};
    if (detailed->node) QS2_TransformPoint(&centre, &centre, &detailed->node->world);
    const float at[3] = {centre.x, centre.y, centre.z};
    float h = distance_sq(c, at);
    const float* d = r->switch_distances_sq;
    // With four levels, a squared distance below d[0] demands level 3, below d[1] level 2 and
    // below d[2] level 1; beyond that the level stays as it is.
    if (h >= d[r->level_count - 2]) continue;
    if (r->level == 0) {
      r->level = 1;
      r->changed = 1;
    }
    for (int i = 0; i <= r->level_count - 3; ++i) {
      if (h < d[i]) {
        if (top - i > r->level) {
          r->level = top - i;
          r->changed = 1;
        }
        break;
      }
    }
  }
}

}  // namespace

void QS2_LodInit() {
  reset(&g_all);
  reset(&g_visible);
  reset(&g_candidates);
  g_ready = true;
  g_drawn_polygons = 0;
}

PoolList* QS2_LodAllRecords() { return &g_all; }
PoolList* QS2_LodVisible() { return &g_visible; }
PoolList* QS2_LodCandidates() { return &g_candidates; }
int QS2_LodDrawnPolygons() { return g_drawn_polygons; }
void QS2_LodSetDrawnPolygons(int total) { g_drawn_polygons = total; }

// For use once the pool is gone. The records are not freed, so QS2_LodFreeAll has to run earlier.
void QS2_LodForget() {
  QS2_ListInit(&g_all);
  QS2_ListInit(&g_visible);
  QS2_ListInit(&g_candidates);
  g_ready = false;
  g_drawn_polygons = 0;
}

// The arrays are copied, but the mesh objects pass to the record and QS2_LodFreeAll frees them.
LodRecord* QS2_LodCreate(int n, EngineObject* const* meshes, const int32_t* polygons,
                         int distance_flag) {
  if (n < 1) ETRACE_FATAL("A level-of-detail record needs at least one level");
  auto* r = static_cast<LodRecord*>(alloc(sizeof(LodRecord)));
  r->level_count = n;
  r->meshes = static_cast<EngineObject**>(alloc(sizeof(EngineObject*) * size_t(n)));
  r->ratios = static_cast<float*>(alloc(sizeof(float) * size_t(n)));
  r->polygons = static_cast<int32_t*>(alloc(sizeof(int32_t) * size_t(n)));
  for (int i = 0; i < n; ++i) {
    // Polygon counts 100, 200 and 400 give ratios 4, 2 and 1, so a coarser level ranks higher at
    // equal distance.
    r->ratios[i] = float(polygons[n - 1]) / float(polygons[i]);
    r->polygons[i] = polygons[i];
    r->meshes[i] = meshes[i];
  }
  r->level = 0;
  r->last_change_frame = -2;
  r->changed = 1;
  if (n >= 3) {
    float* d = static_cast<float*>(alloc(sizeof(float) * size_t(n - 1)));
    r->switch_distances_sq = d;
    if (distance_flag) {
      float radius = meshes[0]->radius;
      float near = radius + kQS2LodNearMargin, far = radius + kQS2LodNearMargin + kQS2LodFarMargin;
      d[0] = near * near;
      d[n - 2] = far * far;
      // Counts 100, 200, 300 and 500 put d[1] at 200 / 400, halfway between d[0] and d[2].
      float span = float(polygons[n - 1] - polygons[0]);
      for (int i = 1; i <= n - 3; ++i)
        d[i] = d[0] + float(polygons[i + 1] - polygons[0]) / span * (d[n - 2] - d[0]);
    } else {
      // With three levels, no squared distance is below 0, so closeness forces level 1 at most.
      d[0] = 0.0f;
      d[1] = kQS2LodFixedSwitch;
    }
  }
  QS2_ListAddHead(&g_all, r);
  return r;
}

void QS2_LodRankCandidates(int step_up) {
  int frame = QS2_GetFrameNumber();
  const Vector3* camera = QS2_GetCameraPosition();
  for (PoolListNode* n = g_visible.head.next; n->next; n = n->next) {
    auto* r = static_cast<LodRecord*>(n->data);
    if (step_up ? r->level >= r->level_count - 1 : r->level <= 0) continue;
    // Long unseen records drop to level 0 at once. When stepping up they queue last with key 0,
    // behind those with a positive key.
    if (frame - r->last_seen_frame > kQS2LodUnseenFrames) {
      r->level = 0;
      r->changed = 1;
      if (step_up) {
        r->sort_key = 0.0f;
        QS2_ListAddTail(&g_candidates, r);
      }
      continue;
    }
    if (!step_up && frame - r->last_change_frame <= kQS2LodHoldFrames) continue;
    // Ratio 4 at squared distance 100 gives 0.04 and beats ratio 1 at 50, which gives 0.02.
    r->sort_key = r->ratios[r->level] / distance_sq(*camera, r->meshes[r->level_count - 1]->centre);
    insert_by_key(r);
  }
}

void QS2_LodUpdate(const Vector3* camera) {
  int budget = QS2_GetGeometryBudget();
  int total = g_drawn_polygons;
  int frame = QS2_GetFrameNumber();
  if (total < budget) {
    QS2_LodRankCandidates(1);
    for (PoolListNode* n = g_candidates.head.next; n->next; n = n->next) {
      auto* r = static_cast<LodRecord*>(n->data);
      if (r->level < r->level_count - 1) {
        int next = total + r->polygons[r->level + 1] - r->polygons[r->level];
        // The first step that does not fit ends the pass, even if a later one would. With budget
        // 2500 and total 2400, going from 200 to 400 polygons would reach 2600.
        if (next > budget) break;
        set_level(r, r->level + 1, frame);
        total = next;
      }
      if (total >= budget) break;
    }
  } else {
    QS2_LodRankCandidates(0);
    // Runs from the lowest key, so far and already detailed objects lose detail first.
    for (PoolListNode* n = g_candidates.tail.previous; n->previous; n = n->previous) {
      auto* r = static_cast<LodRecord*>(n->data);
      if (r->level > 0) {
        int next = total + r->polygons[r->level - 1] - r->polygons[r->level];
        // Stops before the total falls under the budget: from 2700 with budget 2500, a saving of
        // 200 is taken, one of 250 is not.
        if (next < budget) break;
        set_level(r, r->level - 1, frame);
        total = next;
      }
      if (total <= budget) break;
    }
  }
  // Runs after the budget pass, so near objects may exceed the budget, and before the visible list
  // it walks is emptied.
  apply_distance_minimum(camera);
  QS2_ListEmpty(&g_candidates);
  QS2_ListEmpty(&g_visible);
}

void QS2_LodFreeAll() {
  // Lists that were never initialised have null links and cannot be walked.
  if (!g_ready) return;
  for (PoolListNode* n = g_all.head.next; n->next; n = n->next) {
    auto* r = static_cast<LodRecord*>(n->data);
    for (int i = 0; i < r->level_count; ++i) QS2_FreeObject(r->meshes[i]);
    std::free(r->meshes);
    std::free(r->ratios);
    std::free(r->polygons);
    std::free(r->switch_distances_sq);
    std::free(r);
  }
  // The nodes outlive their records until here, which keeps the walk valid. The two working lists
  // may still name freed records and must be emptied before use, as QS2_LodInit does.
  QS2_ListEmpty(&g_all);
}
