#include "GameStructure/sif_saved_games.h"

#include <cstdio>
#include <string>

#include "GameStructure/sif.h"
#include "GameStructure/sif_career.h"
#include "GameStructure/sif_career_entry.h"
#include "GameStructure/sif_season.h"
#include "career/calendar.h"
#include "career/saved_game.h"
#include "core/etrace.h"
#include "presentation/font.h"
#include "shell/input_hook.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/named_functions.h"
#include "shell/shell.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr int kTextLoadFailed = 198, kTextOkNotice = 441;
constexpr int kTextLoadQuestion = 315, kTextLoadOk = 316, kTextLoadCancel = 314;
constexpr int kTextSaveQuestion = 450, kTextSaveEmptySlot = 565, kTextNoName = 566;
constexpr int kTextSaveOk = 567, kTextSaveCancel = 564;

int slot_of(const char* key) {
  Store* shell = qsshell_store();
  if (!shell) return 0;
  store_push_section(shell, "saved games");
  const int slot = store_get_int(shell, key, 0);
  store_pop_section(shell);
  return slot;
}

// The typed name of the chosen save slot, or null.
const char* save_name() {
  Store* shell = qsshell_store();
  if (!shell) return nullptr;
  store_push_section(shell, "saved games");
  const char* name =
      store_get_string(shell, format_temp("save game %d", slot_of("save game slot")), nullptr);
  store_pop_section(shell);
  return name;
}

std::string failed_message;

}  // namespace

void LoadGameConfirm() {
  qsshell_question_box(qsshell_text(kTextLoadQuestion), qsshell_text(kTextLoadOk),
                       qsshell_text(kTextLoadCancel), load_game_confirmed, nullptr);
}

void load_game_confirmed() {
  if (const char* error = loadsave_load_game(slot_of("load game slot") - 1)) {
    failed_message = std::string(qsshell_text(kTextLoadFailed)) + "\n" + error;
    qsshell_message_box(failed_message.c_str(), qsshell_text(kTextOkNotice), nullptr);
    return;
  }
  // The loaded career shows none of the last one's event or season pages.
  sif_clear_career_leftovers();
  qsshell_pop_page();
  sif_note_loaded_career();
  sif_refresh_after_load();
  // Loaded from the season menu's own load page, the season menu is on
  // top already: it shows the loaded career without a second copy below.
  const int season = qsshell_find_page("SeasonMenu");
  if (qsshell_current_page() != season) qsshell_push_page(season);
}

void SaveGameConfirm() {
  const char* name = save_name();
  if (!name || !*name) {
    qsshell_message_box(qsshell_text(kTextNoName), qsshell_text(kTextOkNotice), nullptr);
    return;
  }
  qsshell_set_slot_text_restore(0);
  std::string old;
  std::string question;
  if (loadsave_read_description(slot_of("save game slot") - 1, &old)) {
    question = qsshell_format_string(kTextSaveQuestion, old.c_str());
  } else {
    question = qsshell_text(kTextSaveEmptySlot);
  }
  qsshell_question_box(question.c_str(), qsshell_text(kTextSaveOk), qsshell_text(kTextSaveCancel),
                       save_game_confirmed, save_cancelled);
}

void save_game_confirmed() {
  const char* typed = save_name();
  if (!typed) ETRACE_FATAL("missing save game name?");
  const std::string name = typed;
  qsshell_text_input_done();
  if (const char* error = loadsave_save_game(name.c_str(), slot_of("save game slot") - 1)) {
    // The old save is kept; the player stays on the page to try again.
    failed_message = error;
    qsshell_message_box(failed_message.c_str(), qsshell_text(kTextOkNotice), nullptr);
    return;
  }
  RVA_Hack_doautosave();
}

void save_cancelled() {
  qsshell_set_slot_text_restore(1);
  qsshell_text_input_done();
}

void sif_refresh_after_load() {
  sif_prepare_for_garage_car();
  Store* shell = qsshell_store();
  if (!shell) return;
  store_push_section(shell, "player data");
  store_set_string(shell, "money", sif_format_money(career.money));
  store_set_string(shell, "date", calendar_date_text(career.year, career.day));
  store_set_string(shell, "player name", career.player_name);
  store_set_string(shell, "player number", std::to_string(career.car_number).c_str());
  store_pop_section(shell);
  // The season and race menus say whether the loaded career is in a series.
  sif_update_enter_series();
  qsshell_set_store_changed();
}

void sif_prepare_save_game() {
  Store* shell = qsshell_store();
  if (!shell) return;
  store_push_section(shell, "saved games");
  for (int slot = 1; slot <= kSaveSlots; ++slot) {
    std::string description;
    if (!loadsave_read_description(slot - 1, &description)) description = kEmptySlotText;
    // The description comes from the file: shown with a placeholder for
    // what the font cannot draw.
    store_set_string(shell, format_temp("save game %d", slot),
                     qsshell_displayable_text(description).c_str());
  }
  store_pop_section(shell);
  qsshell_set_store_changed();
}

void sif_install_saved_game_commands() {
  // Starting a career and the season's earnings page prepare the save
  // slots as the save and load pages do.
  named_functions_install_command("sif_prepare_save_game", sif_prepare_save_game);
  named_functions_install_command("sif_prepare_begin_career", sif_prepare_save_game);
  named_functions_install_command("sif_prepare_season_earnings", sif_prepare_save_game);
  named_functions_install_command("LoadGameConfirm", LoadGameConfirm);
  named_functions_install_command("SaveGameConfirm", SaveGameConfirm);
}
