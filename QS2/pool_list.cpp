#include "QS2/pool_list.h"

#include <cstdlib>

#include "core/etrace.h"

namespace {

PoolListNode* g_nodes = nullptr;  // the block of kQS2ListPoolSize nodes
PoolListNode** g_free = nullptr;  // stack of free nodes; g_free[g_top - 1] is the next one
int g_top = 0;
int g_in_use = 0;

PoolListNode* take_node(void* data) {
  if (!g_nodes) ETRACE_FATAL("List node pool used before it was set up");
  if (g_top == 0) ETRACE_FATAL("Out of list nodes (%d in use)", kQS2ListPoolSize);
  PoolListNode* n = g_free[--g_top];
  ++g_in_use;
  n->data = data;
  return n;
}

int g_generation = 0;

void give_node(PoolListNode* n) {
  n->data = nullptr;
  n->next = n->previous = nullptr;
  g_free[g_top++] = n;
  --g_in_use;
}

// Links n between a and a->next.
void link_after(PoolListNode* a, PoolListNode* n) {
  n->previous = a;
  n->next = a->next;
  a->next->previous = n;
  a->next = n;
}

}  // namespace

int QS2_ListPoolGeneration() { return g_generation; }

void QS2_ListPoolInit() {
  if (g_nodes) return;
  ++g_generation;
  g_nodes = new PoolListNode[kQS2ListPoolSize]();
  g_free = new PoolListNode*[kQS2ListPoolSize];
  // The stack pops from its top, so the first node goes on top.
  for (int i = 0; i < kQS2ListPoolSize; ++i) g_free[i] = &g_nodes[kQS2ListPoolSize - 1 - i];
  g_top = kQS2ListPoolSize;
  g_in_use = 0;
}

void QS2_ListPoolFree() {
  delete[] g_nodes;
  delete[] g_free;
  g_nodes = nullptr;
  g_free = nullptr;
  g_top = 0;
  g_in_use = 0;
}

int QS2_ListPoolInUse() { return g_in_use; }

void QS2_ListInit(PoolList* list) {
  list->head = PoolListNode{nullptr, &list->tail, nullptr};
  list->tail = PoolListNode{nullptr, nullptr, &list->head};
}

PoolListNode* QS2_ListAddHead(PoolList* list, void* data) {
  PoolListNode* n = take_node(data);
  link_after(&list->head, n);
  return n;
}

PoolListNode* QS2_ListAddTail(PoolList* list, void* data) {
  PoolListNode* n = take_node(data);
  link_after(list->tail.previous, n);
  return n;
}

PoolListNode* QS2_ListInsertBefore(PoolListNode* node, void* data) {
  PoolListNode* n = take_node(data);
  link_after(node->previous, n);
  return n;
}

PoolListNode* QS2_ListAddUnique(PoolList* list, void* data) {
  if (QS2_ListFind(list, data)) return nullptr;
  return QS2_ListAddHead(list, data);
}

int QS2_ListCount(const PoolList* list) {
  int count = 0;
  for (const PoolListNode* n = list->head.next; n->next; n = n->next) ++count;
  return count;
}

void QS2_ListMerge(PoolList* a, const PoolList* b) {
  // When a and b are the same list every pointer is already held, so the
  // walk appends nothing and never sees a node of its own making.
  for (const PoolListNode* n = b->head.next; n->next; n = n->next)
    if (!QS2_ListFind(a, n->data)) QS2_ListAddTail(a, n->data);
}

PoolListNode* QS2_ListFind(const PoolList* list, const void* data) {
  for (PoolListNode* n = list->head.next; n->next; n = n->next)
    if (n->data == data) return n;
  return nullptr;
}

void QS2_ListEmpty(PoolList* list) {
  while (list->head.next->next) {
    PoolListNode* n = list->head.next;
    list->head.next = n->next;
    n->next->previous = &list->head;
    give_node(n);
  }
}

void QS2_ListEmptyFree(PoolList* list) {
  while (list->head.next->next) {
    PoolListNode* n = list->head.next;
    std::free(n->data);
    list->head.next = n->next;
    n->next->previous = &list->head;
    give_node(n);
  }
}
