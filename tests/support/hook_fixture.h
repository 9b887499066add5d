// Harmless neighbours for tests. The hook records carry no defaults of
// their own (the program's wiring names every slot); a test starts from a
// record whose every slot is null, which the module's install fills with
// its harmless defaults, and sets the slots its case needs:
//
//   TagNeighbours hooks = harmless_hooks<TagNeighbours>();
//   hooks.car_name = test_name;
//   tags_set_neighbours(hooks);
#pragma once
#include <type_traits>

template <typename Hooks>
Hooks harmless_hooks() {
  static_assert(std::is_aggregate_v<Hooks> && std::is_trivially_copyable_v<Hooks>);
  return Hooks{};
}
