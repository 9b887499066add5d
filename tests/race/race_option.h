// Tests change one of the race's options at a time, the rest as they are.
#pragma once
#include "race/race_settings.h"

template <typename T, typename V>
void set_race_option(T RaceSettings::*field, V value) {
  RaceSettings s = race_settings();
  s.*field = T(value);
  race_settings_set(s);
}
