/*
 * Drains `next` into `take` until it runs dry or `escape` claims an Escape press.
 */
#include "race/frame_keys.h"

int frame_keys_read(int (*next)(RaceRawEvent* out), int (*escape)(),
                    void (*take)(const RaceRawEvent& event)) {
  RaceRawEvent e{};
  while (next(&e)) {
    if (e.kind == kRawKeyDown && e.value == kKeyEscape && escape()) return 1;
    take(e);
  }
  return 0;
}
