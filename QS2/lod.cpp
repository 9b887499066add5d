#include "QS2/lod.h"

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

void QS2_LodForget() {
  QS2_ListInit(&g_all);
  QS2_ListInit(&g_visible);
  QS2_ListInit(&g_candidates);
  g_ready = false;
  g_drawn_polygons = 0;
}
