// Installing a hook record whose slots are all function pointers: a copy of
// the given record in which every null slot takes the default record's.
// Main thread only.
#pragma once
#include <cstring>
#include <type_traits>

template <typename Hooks>
void hook_record_install(Hooks* installed, const Hooks* given, const Hooks& defaults) {
  static_assert(std::is_trivially_copyable_v<Hooks>);
  using Slot = void (*)();
  static_assert(sizeof(Hooks) % sizeof(Slot) == 0, "a hook record holds function pointers only");
  *installed = given ? *given : defaults;
  unsigned char* out = reinterpret_cast<unsigned char*>(installed);
  const unsigned char* def = reinterpret_cast<const unsigned char*>(&defaults);
  for (size_t i = 0; i < sizeof(Hooks) / sizeof(Slot); ++i) {
    Slot slot;
    std::memcpy(&slot, out + i * sizeof(Slot), sizeof(Slot));
    if (!slot) std::memcpy(out + i * sizeof(Slot), def + i * sizeof(Slot), sizeof(Slot));
  }
}
