#include "shell/video_options.h"

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "presentation/skidmark.h"
#include "shell/language_texts.h"
#include "shell/shell.h"
#include "store/store.h"

namespace {

// Texts of the skid-mark levels 0 .. 4 and of the lighting detail.
constexpr int kSkidmarkTexts[] = {438, 342, 356, 263, 213};
constexpr int kSkidmarkLevels = int(sizeof kSkidmarkTexts / sizeof kSkidmarkTexts[0]);
constexpr int kLightingHighText = 263, kLightingLowText = 402;

void set_video_text(const char* key, const char* text) {
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, "video options");
  store_set_string(s, key, text);
  store_pop_section(s);
  qsshell_set_store_changed();
}

void set_skidmark_level(int level) {
  skidmark_set_level(level);
  update_skidmark_text();
}

int lighting_detail() {
  D3D8Settings* o = D3D8_GetOptionsStore();
  return o ? o->get_int("lighting", "detail level", 0) : 0;
}

void set_lighting_detail(int level, int text) {
  if (D3D8Settings* o = D3D8_GetOptionsStore()) o->set_int("lighting", "detail level", level);
  set_video_text("lighting detail", qsshell_text(text));
}

}  // namespace

void set_skidmark_level_0() { set_skidmark_level(0); }
void set_skidmark_level_1() { set_skidmark_level(1); }
void set_skidmark_level_2() { set_skidmark_level(2); }
void set_skidmark_level_3() { set_skidmark_level(3); }
void set_skidmark_level_4() { set_skidmark_level(4); }

void update_skidmark_text() {
  const int level = skidmark_get_level();
  const bool known = level >= 0 && level < kSkidmarkLevels;
  set_video_text("skidmark string", known ? qsshell_text(kSkidmarkTexts[level]) : "");
}

int get_skidmark_level(int level) { return skidmark_get_level() == level ? 1 : 0; }

void SetHighLightingDetail() { set_lighting_detail(1, kLightingHighText); }
void SetLowLightingDetail() { set_lighting_detail(0, kLightingLowText); }
int get_lighting_detail_level(int level) { return lighting_detail() == level ? 1 : 0; }
