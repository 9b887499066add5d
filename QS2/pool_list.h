// The engine's lists: doubly linked lists of caller-owned data pointers whose
// nodes come from one fixed pool, so building and emptying the per-frame
// lists of the level-of-detail pass, the collision queries and the scene
// allocates nothing from the heap.
//
// A PoolList embeds two sentinel nodes. Empty: head.next = &tail,
// tail.previous = &head, head.previous = tail.next = null, both data null.
// A node is a member while it lies between the sentinels; iterate with
//   for (PoolListNode* n = list->head.next; n->next; n = n->next) ...
// A list must be made empty with QS2_ListInit before its first use, and must
// not be copied (the sentinels point at each other).
//
// The pool holds 10000 nodes, allocated once by QS2_ListPoolInit and handed
// out from a stack of free nodes (initially in address order, so the first
// allocation takes the first node). Taking a node from an empty pool is a
// fatal error. Main thread only.
#pragma once

struct PoolListNode {
  void* data;  // the caller's object, not owned
  PoolListNode* next;
  PoolListNode* previous;
};

struct PoolList {
  PoolList() = default;
  PoolList(const PoolList&) = delete;
  PoolList& operator=(const PoolList&) = delete;
  PoolListNode head{};
  PoolListNode tail{};
};

constexpr int kQS2ListPoolSize = 10000;

// Allocates the pool; does nothing while a pool exists.
void QS2_ListPoolInit();
// Frees the pool (every node with it) and allows a new QS2_ListPoolInit.
void QS2_ListPoolFree();
// Nodes taken and not yet returned (kept for tests and statistics).
int QS2_ListPoolInUse();
// Counts the pools made: a list kept across a change of it holds nodes of
// a freed pool and must be made empty with QS2_ListInit.
int QS2_ListPoolGeneration();

// Makes the list empty without returning its nodes.
void QS2_ListInit(PoolList* list);
// Links a new node right after the head sentinel and returns it.
PoolListNode* QS2_ListAddHead(PoolList* list, void* data);
// Links a new node right before the tail sentinel and returns it.
PoolListNode* QS2_ListAddTail(PoolList* list, void* data);
// Links a new node right before `node` (a member or the tail sentinel).
PoolListNode* QS2_ListInsertBefore(PoolListNode* node, void* data);
// As QS2_ListAddHead unless a member already holds `data`; then the list and
// the pool are unchanged and null is returned.
PoolListNode* QS2_ListAddUnique(PoolList* list, void* data);
int QS2_ListCount(const PoolList* list);
// Appends, in b's order, each data pointer of b that a does not hold yet.
void QS2_ListMerge(PoolList* a, const PoolList* b);
// The first member holding `data`, or null.
PoolListNode* QS2_ListFind(const PoolList* list, const void* data);
// Unlinks every member from the front and returns it to the pool.
void QS2_ListEmpty(PoolList* list);
// As QS2_ListEmpty, freeing each member's data with std::free first (the data
// must come from std::malloc).
void QS2_ListEmptyFree(PoolList* list);
