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

void cleanup_pop_frame() {
  CleanupFrame* frame = g_top;
  if (!frame) return;
  // Take the entries as they stand now; anything registered into this frame
  // while it runs stays on the frame and is dropped with it.
  CleanupEntry* e = frame->newest;
  frame->newest = nullptr;
  while (e) {
    CleanupEntry* older = e->older;
    if (e->func) e->func();
    delete e;
    e = older;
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
