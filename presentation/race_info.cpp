#include "presentation/race_info.h"

namespace {
bool g_default_texel_rules = false;
}  // namespace

void RI_SetDefaultTexelRules() { g_default_texel_rules = true; }
bool ri_default_texel_rules() { return g_default_texel_rules; }
void ri_test_reset() { g_default_texel_rules = false; }
