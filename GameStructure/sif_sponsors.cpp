/*
 * Drives the sponsor page from the career state, the offer list and the current garage car.
 * Preparing the page rebuilds the offers for the car's class, writes the contract texts, sets the
 * controls and shows the first offer. The next and previous commands move the shared index
 * page.shown_offer and show again, while accepting copies the offer into career and prepares the
 * page afresh. The index has meaning only for the list built last, so preparation must come before
 * the other commands.
 */
#include "GameStructure/sif_sponsors.h"

#include <cstdio>
#include <string>
#include <vector>

#include "GameStructure/sif.h"
#include "career/career_format.h"
#include "career/career_hooks.h"
#include "career/garage.h"
#include "career/sponsor.h"
#include "catalogue/carlist.h"
#include "shell/shell.h"
#include "store/store.h"

namespace {

// The offer on show (an index into the offers); each preparation of the
// page starts at the first.
struct SponsorsPage {
  int shown_offer = 0;
  char sponsor_text[160] = "";
} page;

// The vehicle class of the current garage car, 0 without one.
int garage_vehicle_type() {
  // A car that the catalogue does not know also gives class 0. The result indexes career.sponsor
  // and career.commitment.
  const GarageCar* g = garage_current_car();
  const int car = g && g->car ? carlist_find_car(g->car) : -1;
  return car >= 0 ? carlist_get_vehicle_type(car) : 0;
}

void set_info(Store* shell, const char* key, const char* text) {
  store_set_string(shell, key, text ? text : "");
}

}  // namespace

void sif_prepare_sponsors() {
  const int t = garage_vehicle_type();
  sponsor_build_offers(t);
  const std::vector<SponsorOffer>& offers = sponsor_offers();
  Store* shell = qsshell_store();
  if (!shell) return;
  store_push_section(shell, "group index");
  store_set_int(shell, "garage cars", garage_current_index());
  store_pop_section(shell);
  store_push_section(shell, "sponsor info");
  // A negative entry means that this class has no sponsor.
  if (career.sponsor[t] < 0) {
    set_info(shell, "current sponsor", career_text(401));
    set_info(shell, "current sponsor 2", "");
    set_info(shell, "current sponsor 3", "");
  } else {
    const std::string name = sponsor_display_name(career.sponsor[t]);
    // The name over at most two lines of 18 characters, then the contract.
    std::string first = name, second;
    // The search starts at index 18, so a space just after 18 characters still counts. "alpha beta
    // gamma delta" is cut at index 16 into "alpha beta gamma" and "delta", and the space is
    // dropped. A name without a usable space is cut after 18 characters and loses none.
    if (name.size() > 18) {
      size_t cut = name.rfind(' ', 18);
      if (cut == std::string::npos || cut == 0) cut = 18;
      first = name.substr(0, cut);
      second = name.substr(cut + (name[cut] == ' ' ? 1 : 0));
    }
    char contract[128];
    // A commitment of exactly 1 takes a different word from every other number, and both go into
    // the same sentence, text 208.
    const char* word = career_text(career.commitment[t] == 1 ? 199 : 205);
    career_format(contract, sizeof contract, career_text(208),
                  {CareerArg(career.commitment[t]), CareerArg(word)});
    set_info(shell, "current sponsor", first.c_str());
    // The contract moves up to the second line when the name fits on one, and the third line is
    // then emptied so that no older text stays there.
    set_info(shell, "current sponsor 2", second.empty() ? contract : second.c_str());
    set_info(shell, "current sponsor 3", second.empty() ? "" : contract);
  }
  const bool any = !offers.empty();
  set_info(shell, "message", any ? "" : career_text(396));
  if (!any)
    for (const char* key : {"sponsor name", "sponsor number", "num events", "money", "class"})
      set_info(shell, key, "");
  store_pop_section(shell);
  qsshell_set_store_changed();
  {
    // Accepting needs an offer and a class without a sponsor; browsing needs only an offer, so the
    // offers can still be viewed during a contract.
    if (qsshell_page_has_button("Sponsorship", "pbAcceptOffer"))
      qsshell_set_button_enabled("Sponsorship", "pbAcceptOffer", career.sponsor[t] < 0 && any);
    for (const char* b : {"pbNextSponsor", "pbPrevSponsor"})
      if (qsshell_page_has_button("Sponsorship", b))
        qsshell_set_button_enabled("Sponsorship", b, any);
    for (const char* c :
         {"txtSelectSponsor", "txtMoney", "strMoney", "txtNumEvents", "strNumEvents", "txtSponsor",
          "strSponsor", "bmpPrevSpon", "bmpNextSpon", "txtVehicleClass", "strVehicleClass",
          "txtAcceptOffer", "txtSponsorNumber", "strSponsorNumber"})
      if (qsshell_page_has_control("Sponsorship", c))
        qsshell_set_control_visible("Sponsorship", c, any);
  }
  page.shown_offer = 0;
  sif_show_sponsor_offer();
}

void sif_show_sponsor_offer() {
  const std::vector<SponsorOffer>& offers = sponsor_offers();
  Store* shell = qsshell_store();
  const int t = garage_vehicle_type();
  const bool any = !offers.empty();
  // The list may have been rebuilt shorter since the index was set, so an index outside it goes
  // back to the first offer.
  if (page.shown_offer < 0 || page.shown_offer >= int(offers.size())) page.shown_offer = 0;
  if (shell && any) {
    const SponsorOffer& o = offers[size_t(page.shown_offer)];
    store_push_section(shell, "sponsor info");
    // The second of five offers gives the number 2, text 436 and the number 5.
    std::snprintf(page.sponsor_text, sizeof page.sponsor_text, "%d %s %d", page.shown_offer + 1,
                  career_text(436), int(offers.size()));
    set_info(shell, "sponsor number", page.sponsor_text);
    set_info(shell, "sponsor name", o.display.c_str());
    set_info(shell, "num events", std::to_string(o.events).c_str());
    set_info(shell, "money", sif_format_money(o.series_money));
    set_info(shell, "class", carlist_get_vehicle_type_name(t));
    set_info(shell, "2d image", (std::string("sponsors\\") + o.name + "\\logo.tex").c_str());
    store_pop_section(shell);
    store_push_section(shell, "group index");
    // Flips between 0 and 1, so the index differs from its last value each time an offer is shown.
    store_set_int(shell, "sponsor info", store_get_int(shell, "sponsor info", 0) ? 0 : 1);
    store_pop_section(shell);
    qsshell_set_store_changed();
  }
  const GarageCar* g = garage_current_car();
  const CareerNeighbours& n = career_neighbours();
  // The car is repainted even without offers; the null sponsor name then replaces the colours of
  // an offer shown earlier.
  if (g) {
    n.free_composed();
    n.compose_textures(g->skin, 0, career.car_number,
                       any ? offers[size_t(page.shown_offer)].name.c_str() : nullptr);
    n.keep_garage_paint();
  }
  if (qsshell_page_has_control("Sponsorship", "gbSponsor"))
    qsshell_set_control_visible("Sponsorship", "gbSponsor", any);
}

void sif_next_sponsor() {
  const std::vector<SponsorOffer>& offers = sponsor_offers();
  // With a single offer there is nowhere to move, but the page is still shown again. Otherwise the
  // last offer is followed by the first.
  if (offers.size() != 1 && !offers.empty())
    page.shown_offer = (page.shown_offer + 1) % int(offers.size());
  sif_show_sponsor_offer();
}

void sif_prev_sponsor() {
  const std::vector<SponsorOffer>& offers = sponsor_offers();
  // The size is added before 1 is taken off so that the remainder cannot be negative: from offer 0
  // of 3, (0 + 3 - 1) % 3 gives 2.
  if (offers.size() != 1 && !offers.empty())
    page.shown_offer = (page.shown_offer + int(offers.size()) - 1) % int(offers.size());
  sif_show_sponsor_offer();
}

void sif_accept_offer() {
  const std::vector<SponsorOffer>& offers = sponsor_offers();
  const int t = garage_vehicle_type();
  if (offers.empty() || page.shown_offer < 0 || page.shown_offer >= int(offers.size())) return;
  // Both values are taken before the page is prepared again, because that rebuilds the list which
  // offers refers to.
  career.sponsor[t] = sponsor_get(offers[size_t(page.shown_offer)].name.c_str());
  career.commitment[t] = offers[size_t(page.shown_offer)].events;
  sif_prepare_sponsors();
}
