// The prize pages' count-up: a won amount is held by the career
// (career/prize.h) while the page's "player data"/"money" counts up to the
// money with the amount, with the money sound, and is paid once whichever
// way the page is left. Main thread only.
#pragma once

// Holds a prize and starts its count-up on the current page (its frame
// function); a prize still held is paid first.
void sif_prize_start(int amount);
// Pays a held prize once (stops the count-up and its sound) and shows the
// money; 0 when nothing was held, else the amount paid.
int sif_prize_pay_pending();
// Writes "player data"/"money".
void sif_show_money(int amount);
