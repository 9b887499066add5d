// Level of detail: records for meshes that come in several versions, and the
// per-frame pass that moves levels up or down to keep the drawn polygons
// near the geometry budget (QS2_GetGeometryBudget).
//
// State: the list of every LodRecord of the scene, the visible records of
// this frame and the ordered candidates of this frame (all PoolList), and
// the total of drawn polygons. A renderer that uses the pass adds, each
// frame, every drawn record to the visible list with its frame last seen,
// sets the total of polygons it drew and draws each record's current level;
// the pass then steps levels for the next frame and empties the visible and
// candidate lists. Frames are engine frames (QS2_GetFrameNumber).
//
// Rules of the pass: with room in the budget, candidates are raised one
// level at a time from the highest key (ratio of the level over the squared
// camera distance) while the total stays within the budget; over budget,
// they are lowered from the lowest key while the total stays at or above it,
// and a level may be lowered only more than 5 frames after its last change.
// A record unseen for more than 10 frames drops to level 0. Records of three
// or more levels also have squared switch distances that force a minimum
// level near the camera.
//
// Records and their arrays come from std::malloc; QS2_LodFreeAll frees them
// with every level's object. The engine start-up and the scene reset call
// QS2_LodInit. Main thread only.
#pragma once
#include <cstdint>

#include "QS2/engine_types.h"
#include "QS2/pool_list.h"

constexpr int kQS2LodUnseenFrames = 10;         // more than this unseen: level 0
constexpr int kQS2LodHoldFrames = 5;            // more than this after a change: may drop
constexpr float kQS2LodNearMargin = 70.0f;      // added to the radius for the first distance
constexpr float kQS2LodFarMargin = 250.0f;      // and further for the last
constexpr float kQS2LodFixedSwitch = 57600.0f;  // 240 squared, without the distance flag

struct LodRecord {
  int32_t level_count;        // n
  EngineObject** meshes;      // level 0 the least detailed, n-1 the most detailed
  float* ratios;              // ratio[i] = polygons[n-1] / polygons[i]
  float sort_key;             // set by the candidate ordering
  int32_t* polygons;          // per level, in the same order
  int32_t level;              // current level, 0 at creation
  int32_t last_change_frame;  // -2 at creation
  int32_t changed;            // set to 1 by every level change
  int32_t last_seen_frame;
  float* switch_distances_sq;  // n-1 entries, or null when n < 3
};

// Empties the three lists (returning their nodes to the pool) and sets the
// total of drawn polygons to 0. Needs the list pool.
void QS2_LodInit();
PoolList* QS2_LodAllRecords();
PoolList* QS2_LodVisible();
PoolList* QS2_LodCandidates();
int QS2_LodDrawnPolygons();
void QS2_LodSetDrawnPolygons(int total);
// Forgets the lists without touching the pool (for the engine's state reset,
// which frees the pool itself).
void QS2_LodForget();

// A record of n >= 1 levels from the n meshes and polygon counts, least
// detailed first, added at the head of the list of all records. With n >= 3
// the squared switch distances are, with the distance flag and r the radius
// of the level-0 mesh, d[0] = (r + 70)^2, d[n-2] = (r + 320)^2 and the ones
// between interpolated by polygon count; without the flag d[0] = 0 and
// d[1] = 57600, any further entries 0. Fatal "Insufficient memory" when the
// record cannot be allocated.
LodRecord* QS2_LodCreate(int level_count, EngineObject* const* meshes, const int32_t* polygons,
                         int distance_flag);
// Orders the visible records into the candidate list for a step up
// (step_up 1) or down (0); see the rules above.
void QS2_LodRankCandidates(int step_up);
// The per-frame pass (camera position in world space).
void QS2_LodUpdate(const Vector3* camera);
// Frees every record with each level's object (QS2_FreeObject) and empties
// the list of all records.
void QS2_LodFreeAll();
