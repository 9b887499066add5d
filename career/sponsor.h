// The career's sponsor list: one settings store per sponsor with its name.
// `sponsor_init` starts an empty list; the career's loader fills it from the
// sponsors' store files. A vehicle class's sponsor in `CareerState` is an
// index into this list. Main thread only.
#pragma once
#include <string>
#include <vector>

struct Store;

void sponsor_init();
void sponsor_release();
int sponsor_count();
const char* sponsor_name(int index);  // null past the list
// The index of a name (without regard to case), or -1; `sponsor_get` stops
// with "sponsor '%s' does not exist" instead.
int sponsor_find(const char* name);
int sponsor_get(const char* name);
// Adds a sponsor with its store (the list takes the store); returns its
// index.
int sponsor_add(const char* name, Store* store);

// --- Offers and appeal ---------------------------------------------------------
//
// A sponsor's store ("%ssponsors\<name>\sponsor.str"): root "threshold"
// (the appeal a class needs before it offers), "commitment" (events a
// contract lasts per point of appeal above the threshold), "<vehicle type>
// series money" (dollars an event), and "display names". The player's
// sponsor, commitment and appeal per vehicle class are the career's.

struct SponsorOffer {
  std::string name;
  std::string display;  // the page's text
  int sponsor = -1;
  int events = 0;  // contract length; for the current sponsor its remaining commitment
  int series_money = 0;
  float commitment = 1.0f;
  float threshold = 0.0f;
};

// Fills the list from the sponsor folders (catalogue/sponsor_dirs.h),
// each with its store when it has one (else an empty one).
void sponsor_load_list();
const char* sponsor_display_name(int index);
int sponsor_series_money(int index, int vehicle_type);
// Appeal of a class falls by 0.005 a day, not below 0.
void sponsor_decay_appeal(int days, int vehicle_type);
// After the player's A or B main: appeal of the series' class grows with
// his placing (the event's "sponsor appeal").
void sponsor_award_appeal();
// The offers for a class, the snapshot taken of them, and whether they
// changed since.
void sponsor_build_offers(int vehicle_type);
void sponsor_snapshot_offers(int vehicle_type);
int sponsor_offers_changed(int vehicle_type);
const std::vector<SponsorOffer>& sponsor_offers();
// An event is over: the sponsor of a class whose commitment ran out is
// dropped.
void sponsor_end_of_contract(int vehicle_type);
