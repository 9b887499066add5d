// Level-of-detail state of the scene: the list of every LodRecord, the
// visible records of this frame and the ordered candidates of this frame
// (all PoolList), and the total of drawn polygons.
//
// The engine start-up and the scene reset call QS2_LodInit; the records
// themselves and the per-frame pass build on these lists. Main thread only.
#pragma once
#include "QS2/pool_list.h"

// Empties the three lists (returning their nodes to the pool) and sets the
// total of drawn polygons to 0. Needs the list pool.
void QS2_LodInit();
PoolList* QS2_LodAllRecords();
PoolList* QS2_LodVisible();
PoolList* QS2_LodCandidates();
int QS2_LodDrawnPolygons();
// Forgets the lists without touching the pool (for the engine's state reset,
// which frees the pool itself).
void QS2_LodForget();
