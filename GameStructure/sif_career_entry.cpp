/*
 * Chooses what the Career button does from one flag: without a loaded career a new one begins at
 * once, otherwise a box hands the choice to one of three callbacks. The flag only ever changes
 * through the note and forget calls.
 */
#include "GameStructure/sif_career_entry.h"

#include <cstring>

#include "GameStructure/sif_career.h"
#include "GameStructure/sif_saved_games.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/shell.h"

namespace {

constexpr int kTextQuestion = 1960, kTextYes = 768, kTextNo = 395, kTextCancel = 84;

int loaded_in_hand = 0;

void begin_new_career() {
  sif_begin_career();
  qsshell_set_store_changed();
}

void carry_on_with_loaded_career() { sif_refresh_after_load(); }

// The season menu the button pushed is left again.
void stay_on_main_menu() {
  // The page name may be null, so it is tested before the comparison; on another page nothing is
  // popped.
  const char* page = qsshell_current_page_name();
  if (page && std::strcmp(page, "SeasonMenu") == 0) qsshell_pop_page();
}

}  // namespace

void sif_enter_career() {
  if (!loaded_in_hand) {
    begin_new_career();
    return;
  }
  qsshell_yes_no_cancel_box(qsshell_text(kTextQuestion), qsshell_text(kTextYes),
                            qsshell_text(kTextNo), qsshell_text(kTextCancel), begin_new_career,
                            carry_on_with_loaded_career, stay_on_main_menu);
}

void sif_note_loaded_career() { loaded_in_hand = 1; }
void sif_forget_loaded_career() { loaded_in_hand = 0; }
int sif_loaded_career_in_hand() { return loaded_in_hand; }
