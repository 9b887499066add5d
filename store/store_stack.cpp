/*
 * Keeps a stack of raw pointers in a malloc'd header with a separately grown array. Each call
 * except the free leaves a code in the calling thread's context, on success too, so a caller must
 * read it before the next call. Pop and replace-top get both their result and their code from the
 * top call, then change the stack themselves.
 */
#include "store/store_stack.h"

#include <cstdlib>

#include "store/thread_context.h"

namespace {

void set_stack_error(int code) { thread_context()->store_stack_error = code; }

}  // namespace

StoreStack* store_stack_create(int step) {
  if (step <= 0) {
    set_stack_error(STORE_STACK_ZERO_STEP);
    return nullptr;
  }
  auto* stack = static_cast<StoreStack*>(std::malloc(sizeof(StoreStack)));
  if (!stack) {
    set_stack_error(STORE_STACK_NO_MEMORY);
    return nullptr;
  }
  *stack = StoreStack{step, 0, nullptr, 0};
  set_stack_error(STORE_STACK_OK);
  return stack;
}

int store_stack_push(StoreStack* stack, void* item) {
  if (!stack) {
    set_stack_error(STORE_STACK_NONE);
    return 1;
  }
  if (stack->count == stack->capacity) {
    int grown = stack->capacity + stack->step;
    // The first push passes a null array, which realloc treats as a plain allocation. With a step
    // of 4 the capacity goes 0, 4, 8. A failed realloc leaves the old array valid, so the fields
    // change only afterwards.
    void* items = std::realloc(stack->items, sizeof(void*) * size_t(grown));
    if (!items) {
      set_stack_error(STORE_STACK_NO_MEMORY);
      return 1;
    }
    stack->items = static_cast<void**>(items);
    stack->capacity = grown;
  }
  stack->items[stack->count++] = item;
  set_stack_error(STORE_STACK_OK);
  return 0;
}

void* store_stack_pop(StoreStack* stack) {
  void* top = store_stack_top(stack);
  // Tested again because a null result may be a stored item.
  if (stack && stack->count > 0) --stack->count;
  return top;
}

void* store_stack_top(StoreStack* stack) {
  if (!stack) {
    set_stack_error(STORE_STACK_NONE);
    return nullptr;
  }
  if (stack->count == 0) {
    set_stack_error(STORE_STACK_EMPTY);
    return nullptr;
  }
  set_stack_error(STORE_STACK_OK);
  return stack->items[stack->count - 1];
}

void* store_stack_replace_top(StoreStack* stack, void* item) {
  void* top = store_stack_top(stack);
  if (stack && stack->count > 0) stack->items[stack->count - 1] = item;
  return top;
}

int store_stack_is_empty(StoreStack* stack) {
  if (!stack) {
    set_stack_error(STORE_STACK_NONE);
    return 1;
  }
  set_stack_error(STORE_STACK_OK);
  return stack->count == 0;
}

void store_stack_free(StoreStack* stack) {
  if (!stack) return;
  std::free(stack->items);
  std::free(stack);
}
