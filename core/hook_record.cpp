/*
 * Keeps one entry per record name, matched by text, with its install count and the null slots of
 * its latest install.
 */
#include "core/hook_record.h"

#include <cstring>

namespace {
std::vector<HookRecordInstalls> g_installs;
}  // namespace

void hook_registry_note(const char* record, const void* given, size_t size) {
  HookRecordInstalls* entry = nullptr;
  for (HookRecordInstalls& e : g_installs)
    if (std::strcmp(e.record, record) == 0) entry = &e;
  // The name pointer is stored, so its string must outlive the entry. Growing the vector can move
  // entries that callers point to.
  if (!entry) entry = &g_installs.emplace_back(HookRecordInstalls{record, 0, {}});
  ++entry->installs;
  entry->null_slots.clear();
  const unsigned char* bytes = static_cast<const unsigned char*>(given);
  // With 8-byte pointers, a null second slot is noted as offset 8.
  for (size_t at = 0; at + sizeof(void*) <= size; at += sizeof(void*)) {
    void* slot;
    std::memcpy(&slot, bytes + at, sizeof slot);
    if (!slot) entry->null_slots.push_back(at);
  }
}

const std::vector<HookRecordInstalls>& hook_registry_installs() { return g_installs; }

const HookRecordInstalls* hook_registry_find(const char* record) {
  for (const HookRecordInstalls& e : g_installs)
    if (std::strcmp(e.record, record) == 0) return &e;
  return nullptr;
}

void hook_registry_test_reset() { g_installs.clear(); }
