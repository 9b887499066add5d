#include "core/cleanup.h"

namespace {
CleanupFrame* g_top = nullptr;
}

void cleanup_push_frame() { g_top = new CleanupFrame{nullptr, g_top}; }

CleanupEntry* cleanup_register(CleanupFunc func) {
  if (!g_top) cleanup_push_frame();
  auto* entry = new CleanupEntry{func, g_top->newest};
  g_top->newest = entry;
  return entry;
}

void cleanup_unregister(CleanupFunc func) {
  if (!g_top) return;
  CleanupEntry** link = &g_top->newest;
  while (*link) {
    CleanupEntry* e = *link;
    if (e->func == func) {
      *link = e->older;
      delete e;
    } else {
      link = &e->older;
    }
  }
}

namespace {

// The entries a run has taken off its frame and not yet freed. A function
// that leaves by an exception (the tests' fatal hook) ends the run; the
// entries it had not reached are freed without being called.
struct TakenEntries {
  CleanupEntry* next;
  ~TakenEntries() {
    while (next) {
      CleanupEntry* older = next->older;
      delete next;
      next = older;
    }
  }
};

}  // namespace

void cleanup_pop_frame() {
  CleanupFrame* frame = g_top;
  if (!frame) return;
  // Take the entries as they stand now; anything registered into this frame
  // while it runs stays on the frame and is dropped with it.
  TakenEntries taken{frame->newest};
  frame->newest = nullptr;
  while (CleanupEntry* e = taken.next) {
    if (e->func) e->func();
    taken.next = e->older;
    delete e;
  }
  for (CleanupEntry* late = frame->newest; late;) {
    CleanupEntry* older = late->older;
    delete late;
    late = older;
  }
  g_top = frame->older;
  delete frame;
}

void cleanup_run_all() {
  while (g_top) cleanup_pop_frame();
}

int cleanup_frame_count() {
  int n = 0;
  for (CleanupFrame* f = g_top; f; f = f->older) ++n;
  return n;
}
