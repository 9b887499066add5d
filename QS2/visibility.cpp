/*
 * Holds one adopted visibility tree in a single global state and uses it to draw the
 * view-hierarchy nodes listed along the camera's path through the tree. Adoption moves the cells
 * and their list pool out of the data file and remembers the box and the hierarchy array. The walk
 * then halves a copy of that box at each step to follow the camera down. Freeing the cells keeps
 * the hierarchy pointer, so a later walk draws the whole hierarchy. That array is not owned here
 * and has to be forgotten when it is freed.
 */
#include "QS2/visibility.h"

#include <utility>
#include <vector>

#include "QS2/qs_func.h"
#include "QS2/scene.h"

namespace {

// The pages of this platform (x86 and x86-64 Linux use 4 KiB pages).
constexpr size_t kPageSize = 4096;
constexpr size_t kTouchMinPages = 16;
constexpr uint16_t kListEnd = 0xFFFF;

struct VisState {
  bool adopted = false;
  std::vector<VisCell> cells;
  std::vector<uint16_t> pool;
  int32_t cell_count = 0;
  int32_t reference_count = 0;
  float box_min[3]{}, box_max[3]{};
  ViewHierNode* view_hierarchy = nullptr;
};

VisState g;
volatile uint32_t g_touch_sum = 0;  // the page reads add into it so that they happen

// Blocks under 16 * 4096 = 65536 bytes are left alone. One read is enough to bring a page in, and
// the volatile pointer keeps the compiler from dropping the reads.
void touch(const void* data, size_t bytes) {
  if (bytes < kTouchMinPages * kPageSize) return;
  const auto* p = static_cast<const volatile uint8_t*>(data);
  uint32_t sum = 0;
  for (size_t at = 0; at < bytes; at += kPageSize) sum += p[at];
  g_touch_sum = g_touch_sum + sum;
}

}  // namespace

int QS2_VisAdopt(DataFile* image, ViewHierNode* view_hierarchy) {
  if (g.adopted || !image->vis) return 0;
  VisCells& v = *image->vis;
  // Moving the vectors keeps the pool's buffer, so the cells' list pointers stay valid.
  g.cells = std::move(v.cells);
  g.pool = std::move(v.pool);
  g.cell_count = v.cell_count;
  g.reference_count = v.reference_count;
  float box[6];
  if (QS_GetVisBoundBox(image, box)) {
    for (int k = 0; k < 3; ++k) {
      g.box_min[k] = box[k];
      g.box_max[k] = box[k + 3];
    }
  } else if (view_hierarchy) {
    for (int k = 0; k < 3; ++k) {
      g.box_min[k] = view_hierarchy->min[k];
      g.box_max[k] = view_hierarchy->max[k];
    }
  }
  g.view_hierarchy = view_hierarchy;
  g.adopted = true;
  image->vis.reset();
  return 1;
}

void QS2_VisFree() {
  // Swapping with an empty temporary gives the memory back, where clear() would keep the capacity.
  std::vector<VisCell>().swap(g.cells);
  std::vector<uint16_t>().swap(g.pool);
  g.cell_count = 0;
  g.reference_count = 0;
  g.adopted = false;
}

void QS2_VisTouchPages() {
  touch(g.cells.data(), g.cells.size() * sizeof(VisCell));
  touch(g.pool.data(), g.pool.size() * sizeof(uint16_t));
}

void QS2_VisWalk(const Vector3* camera) {
  if (!g.view_hierarchy) return;
  const float p[3] = {camera->x, camera->y, camera->z};
  // Starts false when no cells are adopted, so that case takes the whole-hierarchy path too.
  // Points on the box's faces count as inside.
  bool inside = g.adopted;
  for (int k = 0; k < 3 && inside; ++k) inside = g.box_min[k] <= p[k] && p[k] <= g.box_max[k];
  if (!inside) {
    QS2_DrawViewHier(g.view_hierarchy);
    return;
  }
  float min[3] = {g.box_min[0], g.box_min[1], g.box_min[2]};
  float max[3] = {g.box_max[0], g.box_max[1], g.box_max[2]};
  size_t at = 0;
  for (;;) {
    const VisCell& cell = g.cells[at];
    if (cell.list)
      for (const uint16_t* n = cell.list; *n != kListEnd; ++n)
        QS2_DrawViewHier(&g.view_hierarchy[*n]);
    char axis = vis_cell_axis(cell);
    // A cell without an axis is a leaf and ends the walk; the lists met on the way down have been
    // drawn by then.
    if (axis == 0) return;
    int k = axis - 'x';
    // With a box of 0..100 on this axis and the camera at 30, the middle 50 lies above it, so the
    // next cell is taken and the box becomes 0..50. A camera at exactly 50 goes to the upper half.
    float middle = (min[k] + max[k]) / 2.0f;
    if (middle > p[k]) {
      ++at;
      max[k] = middle;
    } else {
      at += vis_cell_upper_offset(cell);
      min[k] = middle;
    }
  }
}

ViewHierNode* QS2_GetViewHierRoot() { return g.view_hierarchy; }

// The node must not be null; a node without children counts as 1.
int QS2_ViewHierCount(const ViewHierNode* node) {
  int count = 1;
  for (uint32_t i = 0; i < node->child_count; ++i) count += QS2_ViewHierCount(node->children[i]);
  return count;
}

int QS2_VisCellCount() { return g.adopted ? g.cell_count : 0; }

void QS2_GetVisBox(float box[6]) {
  for (int k = 0; k < 3; ++k) {
    box[k] = g.box_min[k];
    box[k + 3] = g.box_max[k];
  }
}

void QS2_VisForgetViewHierarchy(const ViewHierNode* view_hierarchy) {
  if (g.view_hierarchy == view_hierarchy) g.view_hierarchy = nullptr;
}

void QS2_VisResetState() {
  QS2_VisFree();
  g = VisState{};
}
