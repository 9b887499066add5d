// The visibility sections of the engine data file: the k-d tree of cells
// over the visibility box, and the box itself (layout in qs_func.h).
#include <cmath>
#include <new>

#include "QS2/qs_func.h"
#include "core/bytes.h"
#include "core/etrace.h"

namespace {

constexpr size_t kMinCellSize = 3;  // axis byte and reference count
constexpr uint16_t kListEnd = 0xFFFF;
constexpr int32_t kMaxUpperOffset = 0xFFFFFF;  // the offset's 24 bits

bool is_split_axis(uint8_t axis) { return axis == 'x' || axis == 'y' || axis == 'z'; }

}  // namespace

void ReadVisCells(DataFile* image, ByteReader& r, int view_node_count) {
  int32_t cell_count = r.read_le_s32();
  int32_t reference_count = r.read_le_s32();
  if (r.failed()) QS_MISSING_MARKER("Vis");
  if (cell_count < 1) ETRACE_FATAL("There must be at least 1 visibility cell");
  if (reference_count < 0)
    ETRACE_FATAL("There can not be a negative number of visibility viewhier pointers");
  if (!r.check_count(uint64_t(cell_count), kMinCellSize)) QS_MISSING_MARKER("Vis");
  // Every reference takes two bytes of the file.
  if (uint64_t(reference_count) > r.remaining() / 2) QS_BAD_DATA("count", "Vis");

  auto* vis = new (std::nothrow) VisCells{};
  if (!vis) ETRACE_FATAL("Insufficient memory for visibility data");
  image->vis.reset(vis);
  try {
    vis->cells.resize(size_t(cell_count));
    vis->pool.resize(size_t(cell_count) + size_t(reference_count));
  } catch (const std::bad_alloc&) {
    ETRACE_FATAL("Insufficient memory for visibility data");
  }
  vis->cell_count = cell_count;
  vis->reference_count = reference_count;

  // A node number must name a view node and must not look like the list end.
  int node_limit = view_node_count < kListEnd ? view_node_count : kListEnd;
  size_t at = 0;       // pool position
  int64_t listed = 0;  // references so far
  for (int32_t i = 0; i < cell_count; ++i) {
    VisCell& cell = vis->cells[size_t(i)];
    uint8_t axis = r.read_u8();
    uint16_t count = r.read_le16();
    if (!r.check_count(count, 2)) QS_MISSING_MARKER("Vis");
    listed += count;
    // The pool holds C + P entries: each listing cell takes its references
    // and one end mark, so the references may not outnumber P.
    if (listed > reference_count) QS_BAD_DATA("visibility reference count", "Vis");
    if (count) {
      cell.list = &vis->pool[at];
      for (int k = 0; k < count; ++k) {
        uint16_t node = r.read_le16();
        if (node >= node_limit) QS_BAD_DATA("view node number", "Vis");
        vis->pool[at++] = node;
      }
      vis->pool[at++] = kListEnd;
    } else {
      cell.list = nullptr;
    }
    if (axis != 0) {
      if (!is_split_axis(axis)) QS_BAD_DATA("split axis", "Vis");
      r.read_le_s32();  // not used
      int32_t upper = r.read_le_s32();
      if (r.failed()) QS_MISSING_MARKER("Vis");
      if (upper <= i) ETRACE_FATAL("Error reading visibility info");
      // The lower half is the next cell; both halves must exist.
      if (upper >= cell_count || upper - i > kMaxUpperOffset) QS_BAD_DATA("cell number", "Vis");
      cell.upper_and_axis = uint32_t(upper - i) | uint32_t(axis) << 24;
    } else {
      cell.upper_and_axis = 0;
    }
  }
}

int ReadVisBoundBox(DataFile* image, ByteReader& r) {
  uint8_t flag = r.read_u8();
  if (r.failed() || flag == 0) return 0;
  float* box = new (std::nothrow) float[6];
  if (!box) ETRACE_FATAL("Screwed Malloc in ReadVisBoundBox.");
  image->vis_box.reset(box);
  for (int i = 0; i < 6; ++i) {
    box[i] = r.read_le_f32();
    if (r.ok() && !std::isfinite(box[i])) QS_BAD_DATA("number", "Vis Bound Box");
  }
  return 1;
}
