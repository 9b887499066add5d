// Neighbour hook records: structs whose slots are all pointers (function
// pointers, and a few data pointers), through which a module reaches the
// modules it must not include. The program builds each record once, whole,
// in its wiring; a slot not yet wired is null there.
//
// Installing a record copies it and gives every null slot the module's
// harmless default, so the game never calls null. Each install of a record
// is noted in one registry with the slots that were given null, so a test
// after the program's start-up can check that every record was installed
// exactly once and that only the slots the wiring names as waiting are null.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

// One record's installs since the last reset.
struct HookRecordInstalls {
  const char* record;  // the record's type name as its module gives it
  int installs;
  // Byte offsets of the slots the last install was given null.
  std::vector<size_t> null_slots;
};

// Notes an install of `record` from the given record's bytes (`size` bytes,
// pointer-sized slots).
void hook_registry_note(const char* record, const void* given, size_t size);
// Every record installed since the last reset, in order of first install.
const std::vector<HookRecordInstalls>& hook_registry_installs();
// The entry of one record, or null when it was not installed.
const HookRecordInstalls* hook_registry_find(const char* record);
void hook_registry_test_reset();

// Installs `given` as `*installed`, every null slot taking the one of
// `defaults`; a null `given` puts the defaults back without counting as an
// install.
template <typename Hooks>
void hook_record_install(const char* record, Hooks* installed, const Hooks* given,
                         const Hooks& defaults) {
  static_assert(std::is_trivially_copyable_v<Hooks>);
  using Slot = void*;
  static_assert(sizeof(Hooks) % sizeof(Slot) == 0, "a hook record holds pointers only");
  static_assert(sizeof(void (*)()) == sizeof(Slot));
  if (!given) {
    *installed = defaults;
    return;
  }
  hook_registry_note(record, given, sizeof(Hooks));
  *installed = *given;
  unsigned char* out = reinterpret_cast<unsigned char*>(installed);
  const unsigned char* def = reinterpret_cast<const unsigned char*>(&defaults);
  for (size_t i = 0; i < sizeof(Hooks) / sizeof(Slot); ++i) {
    Slot slot;
    std::memcpy(&slot, out + i * sizeof(Slot), sizeof(Slot));
    if (!slot) std::memcpy(out + i * sizeof(Slot), def + i * sizeof(Slot), sizeof(Slot));
  }
}
