// A growable stack of pointers, used by stores for their section and handler
// stacks.
//
// Each operation writes the calling thread's store-stack error
// (`ThreadContext::store_stack_error`): 0 none, 1 out of memory, 2 no stack,
// 3 growth step of 0, 4 empty stack. NULL is a legal item, so a NULL from
// `store_stack_pop` or `store_stack_top` means "empty" only when that error
// says so. A stack belongs to whoever holds its store's lock.
#pragma once

enum StoreStackError : int {
  STORE_STACK_OK = 0,
  STORE_STACK_NO_MEMORY = 1,
  STORE_STACK_NONE = 2,
  STORE_STACK_ZERO_STEP = 3,
  STORE_STACK_EMPTY = 4,
};

struct StoreStack {
  int step;  // items added when the stack grows
  int count;
  void** items;
  int capacity;
};

// NULL with error 3 when `step` is 0 or less, 1 when memory runs out.
StoreStack* store_stack_create(int step);
// 0, or 1 on failure (error 2 for no stack, 1 when growing fails).
int store_stack_push(StoreStack* stack, void* item);
// The top item, removed; NULL with error 4 when empty, 2 for no stack.
void* store_stack_pop(StoreStack* stack);
// The top item; NULL with error 4 when empty, 2 for no stack.
void* store_stack_top(StoreStack* stack);
// Puts `item` in place of the top and returns the old top; NULL with error 4
// when empty, 2 for no stack.
void* store_stack_replace_top(StoreStack* stack, void* item);
// Nonzero when empty; for no stack, error 2 and nonzero.
int store_stack_is_empty(StoreStack* stack);
void store_stack_free(StoreStack* stack);
