// The garage's pages around the cars themselves: stepping through the
// garage, entering the race shop's yard, stepping through its cars by
// class, buying a car (the purchase question, paying, the yard refreshed),
// selling one (the sale page's selection, the sale question, the money),
// retiring, and the commands that open the parts and sale pages only when
// the garage has a car.
//
// Shell store: "shop info" ("yard title", "verify message"), "player data"
// ("money"), the "garage car %d" sections' "sale value", "group index" of
// "garage cars" and "caryard cars". Money never goes below 0 and never
// wraps: a price is paid only when the player has it, a sale adds at most
// up to the largest amount. Main thread only, inside menu commands.
#pragma once
#include <string>

// Garage steps: with two cars or more the current car moves on or back,
// cyclically, and is shown; with fewer nothing changes.
void sif_next_garage_car();
void sif_prev_garage_car();
// Ends the career: series and sponsors freed (an empty series list made
// again), the garage emptied, the yard forgotten.
void sif_retire();
// The paint of the car a car view of `group` shows (skin `skin`) in the
// composed slot 0: a garage car's ("garage cars") with the player's number
// and its class's sponsor, any other car's plain.
void sif_compose_view_paint(const char* group, const char* skin);
// The race shop becomes the current yard; "shop info"/"yard title".
void sif_enter_raceshop();
// Cyclic steps to the nearest yard car of another class, shown; nothing
// changes when every yard car has one class.
void sif_next_yard_class();
void sif_prev_yard_class();
// Empties the garage and adds the yard car on show as the current car.
void sif_insert_yard_car_into_garage();
// 0 when the yard car on show costs more than the player has (or there is
// none); else writes "shop info"/"verify message" and returns 1.
int sif_prepare_purchase_verify();
// The purchase question (when affordable, else the notice text 770); its
// OK buys the car on show: paid, added to the garage as the current car.
void query_car_purchase();
void sif_purchase_car();
// After a purchase: the yard list again, at the yard position, the car
// views marked for rebuilding.
void buy_new_car();

// The sale page: the selection starts at the current car, every garage
// car's "sale value" written; the selected car shown.
void sif_prepare_sell_car_list();
void sif_show_sell_car();
void sif_next_sell_car();
void sif_prev_sell_car();
// The sale question; OK sells: the money up by the sale value, the car
// removed, the page popped when the garage is empty.
void sif_confirm_car_sale();
void sif_sell_car_confirmed();
int sif_sell_selection();

// The pages that need a garage car: the parts, sale and Sponsorship pages
// (a notice without one), and the practice track page, which also refuses
// a current car that needs repair and shows that car's class and the
// tracks' records for it.
void goto_parts_page();
void goto_sell_car_page();
void goto_sponsorship_page();
void goto_practice_page();
// The retire question; its OK ends the career and pops the page.
void retire_prompt();
void retire_confirmed();
void sif_not_implemented();

// Small services of the garage's pages: a language text as its own copy;
// the player's money into "player data"/"money"; the not-enough-money
// answer (announcer line and notice); paying `price` (0 when the player
// has less, 1 when paid).
std::string sif_text(int id);
void sif_show_money();
void sif_not_enough_money();
int sif_pay(int price);
// Adds to the money, saturating at the largest amount.
void sif_earn(int amount);

// For tests: the sale selection 0.
void sif_garage_test_reset();
