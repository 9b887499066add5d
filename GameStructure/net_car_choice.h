// The network game's car choice, as the car page's steps reach it in its
// network mode. The lobby's own car choice replaces these steps through
// `net_car_choice_set_links` when it exists; until then each step walks
// every shop car in shop order locally (as the network game's available
// cars stand before a server answers): from the current car's place it tries
// each other entry once, going on at the far end, and takes the first that
// passes its test (class: another class; model: another car of the same
// class; skin: another skin of the same car). After a change the garage is
// rebuilt from that entry, the game store's "quick race shop car" names it
// and the quick-race car is restored from it. When no entry passes nothing
// changes. Main thread only.
#pragma once

struct NetCarChoiceLinks {
  void (*next_car_class)();
  void (*prev_car_class)();
  void (*next_car_model)();
  void (*prev_car_model)();
  void (*next_car_skin)();
  void (*prev_car_skin)();
};
// Installs the lobby's steps (null slots keep the local ones).
void net_car_choice_set_links(const NetCarChoiceLinks& links);
const NetCarChoiceLinks& net_car_choice();

// The local steps.
enum NetCarStep { kNetStepClass, kNetStepModel, kNetStepSkin };
void net_car_choice_step(NetCarStep kind, int direction);
