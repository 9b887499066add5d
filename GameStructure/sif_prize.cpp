/*
 * Animates a held prize on the money display and settles it when asked. sif_prize_start holds the
 * amount and installs count_up_frame, which raises only the displayed figure; career.money is left
 * alone until sif_prize_pay_pending runs. Both ends of the count-up clear the frame function and
 * the sound flag, so the sound is ended once.
 */
#include "GameStructure/sif_prize.h"

#include <climits>
#include <cstdint>

#include "GameStructure/sif.h"
#include "career/prize.h"
#include "devices/sndhand.h"
#include "platform/time.h"
#include "shell/shell.h"
#include "store/store.h"

namespace {

// The prize page's count-up while it shows: its start (tick count, ms)
// and whether its sound plays.
struct CountUp {
  uint32_t start = 0;
  bool sound = false;
} page;

void count_up_frame() {
  if (!prize_has_pending()) return;
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
  // ms.
  const uint32_t elapsed = plat::tick_count() - page.start;
  if (elapsed < kPrizeCountUpDelayMs) return;
  if (!page.sound) {
    page.sound = true;
    sndhand_money_start();
  }
  const int amount = prize_pending();
  const int shown = prize_count_up_shown(amount, elapsed);
  // Caps the sum at INT_MAX, testing by subtraction so the addition cannot overflow.
  sif_show_money(career.money > INT_MAX - shown ? INT_MAX : career.money + shown);
  if (shown >= amount) {
    qsshell_set_page_frame_function(nullptr);
    sndhand_money_end();
    page.sound = false;
  }
}

}  // namespace

void sif_prize_start(int amount) {
  // The earlier prize must be paid before prize_hold takes the new amount.
  if (prize_has_pending()) sif_prize_pay_pending();
  prize_hold(amount);
  page.start = plat::tick_count();
  page.sound = false;
  qsshell_set_page_frame_function(count_up_frame);
}

int sif_prize_pay_pending() {
  if (!prize_has_pending()) return 0;
  if (page.sound) sndhand_money_end();
  page.sound = false;
  qsshell_set_page_frame_function(nullptr);
  const int amount = prize_pay_pending();
  sif_show_money(career.money);
  return amount;
}

void sif_show_money(int amount) {
  Store* shell = qsshell_store();
  if (!shell) return;
  store_push_section(shell, "player data");
  store_set_string(shell, "money", sif_format_money(amount));
  store_pop_section(shell);
  qsshell_set_store_changed();
}
