/*
 * Runs the pages that load and save car set-ups: they show one folder, eight rows at a time, and
 * can open, make, rename and delete entries. Rows count from 1 and are mapped through a shared
 * scroll offset to entries of the folder list, which is taken again after an entry is made, saved
 * or deleted. Typed names and pressed rows arrive through one section of the shell store. Saving,
 * loading and deleting take two steps: the first command checks the row and asks, and the
 * confirmed one reads the store or the list again before it acts.
 */
#include "GameStructure/sif_setups.h"

#include <cstdio>
#include <string>

#include "FilePacker/misc.h"
#include "FilePacker/pack_int.h"
#include "GameStructure/sif_garage.h"
#include "career/career_hooks.h"
#include "career/garage.h"
#include "career/loadsave.h"
#include "core/etrace.h"
#include "core/path.h"
#include "shell/input_hook.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr const char* kSection = "saved setups";
constexpr int kRows = 8;
constexpr int kNameLength = 64;  // with the terminating zero
// Numbering stops at 999, so a folder number has at most three digits, which the room kept in
// folder_name relies on.
constexpr int kMaxFolderNumber = 1000;
constexpr int kColourFile = 1, kColourFolder = 2;
constexpr unsigned kInitialColour = 32;
constexpr int kTextNewFolder = 387, kTextDeleteFailed = 158, kTextDeleteFolder = 159,
              kTextDeleteFile = 160;
constexpr int kTextOk = 441, kTextYes = 768, kTextNo = 395;
constexpr int kTextNoName = 566, kTextSaveQuestion = 570, kTextSaveOk = 567, kTextSaveCancel = 564;
constexpr int kTextLoadQuestion = 320, kTextLoadOk = 316, kTextLoadCancel = 314;

// The page's state while it shows: the list's scroll offset and the list
// entry whose load question is open.
struct SetupsPage {
  int offset = 0;
  // Holds -1 while no load question is open.
  int pending_load = -1;
} setups;

// The result ends in a backslash so that a name can be appended directly. The set-up folder is
// kept relative to the set-ups root, and an empty one means the root itself.
std::string folder_path() {
  std::string path = format_temp("%ssetups\\", data_dir);
  if (!sif_setup_folder().empty()) path += sif_setup_folder() + "\\";
  return path;
}

// Rows start at 1 and entries at 0: with offset 3, row 2 is entry 4.
int entry_of_row(int row) { return setups.offset + row - 1; }

// Returns null for a row past the end, which the pages treat as an empty row. The pointer leads
// into the shared list, so whatever is needed from it must be copied before the folder is listed
// again.
SetupListEntry* entry(int index) {
  SetupFolderList& list = sif_setup_list();
  if (index < 0 || index >= list.count || index >= int(list.entries.size())) return nullptr;
  return &list.entries[size_t(index)];
}

void pop_page() { qsshell_pop_page(); }

void notice(int text) { qsshell_message_box(career_text(text), career_text(kTextOk), nullptr); }

std::string shell_text(const char* key, const char* def) {
  Store* s = qsshell_store();
  if (!s) return def ? def : "";
  store_push_section(s, kSection);
  const char* v = store_get_string(s, key, def);
  // The text is copied before the section is popped, and a missing key is remembered separately so
  // that the default can take its place. A null default becomes an empty text.
  std::string out = v ? v : "";
  const bool found = v != nullptr;
  store_pop_section(s);
  return found ? out : (def ? def : "");
}

int shell_int(const char* key, int def) {
  Store* s = qsshell_store();
  if (!s) return def;
  store_push_section(s, kSection);
  const int v = store_get_int(s, key, def);
  store_pop_section(s);
  return v;
}

void set_shell_text(const char* key, const char* text) {
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, kSection);
  store_set_string(s, key, text);
  store_pop_section(s);
}

void colour(const char* page, const std::string& control, int set) {
  career_neighbours().set_control_colour_flags(page, control.c_str(), set, kInitialColour);
}

std::string numbered(const char* pattern, int row) { return format_temp(pattern, row); }

// A null entry blanks both texts, which clears what an earlier listing left in the row.
void write_row_texts(int row, const SetupListEntry* e) {
  set_shell_text(numbered("save setup %d", row).c_str(), e ? e->name : "");
  set_shell_text(numbered("save date %d", row).c_str(), e ? e->date : "");
}

// Enters entry e's folder, or goes up for "..".
void enter_folder(const SetupListEntry& e) {
  // From "a\b" the parent entry leads to "a", and from there to the empty root. Only the folder
  // and the offset change here, so the caller has to list the folder again before it fills a page.
  std::string folder = sif_setup_folder();
  if (e.kind == kSetupParent) {
    const size_t cut = folder.rfind('\\');
    folder = cut == std::string::npos ? "" : folder.substr(0, cut);
  } else {
    folder = folder.empty() ? e.name : folder + "\\" + e.name;
  }
  sif_set_setup_folder(folder);
  setups.offset = 0;
}

void relist() {
  sif_list_setup_folder();
  const int count = sif_setup_list().count;
  // The new list may be shorter than the old one. Offset 5 with 3 entries left becomes 2, the last
  // entry, and an empty list gives 0.
  if (setups.offset > count - 1) setups.offset = count > 0 ? count - 1 : 0;
  if (setups.offset < 0) setups.offset = 0;
}

void clear_input() { qsshell_focus_edit_box(-1); }

// Deleting is shared by both pages, so the name of the current page decides which one is filled
// again.
void refill_current_page() {
  if (std::string(qsshell_current_page_name()) == "LoadSetup")
    sif_update_load_setup_page();
  else
    sif_update_save_setup_page();
}

// The selected row's entry for the delete and open commands.
const SetupListEntry* selected(const char* missing) {
  // -1 stands for a missing key and stops the program with the caller's message. A row past the
  // end of the list is left for the caller to judge, who gets null.
  const int row = shell_int("button selected", -1);
  if (row == -1) ETRACE_FATAL("%s", missing);
  return entry(entry_of_row(row));
}

// A new folder's name from a language text: the characters a set-up name
// may not hold dropped, room left for a number after it.
std::string folder_name(const std::string& text) {
  std::string name;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '\\' || c == '/' || c == ':') continue;
    // A dot is dropped while the name is still empty or right after another dot, so "..a..b"
    // becomes "a.b" and the result cannot be "..".
    if (c == '.' && (name.empty() || name.back() == '.')) continue;
    name += c;
  }
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  constexpr size_t kRoom = 5;  // " 999"
  // Cuts the name to 64 - 1 - 5 = 58 characters, so that a space and three digits still fit with
  // the terminating zero. If nothing usable is left of the text, "Folder" is the name.
  if (name.size() > size_t(kNameLength - 1) - kRoom) name.resize(size_t(kNameLength - 1) - kRoom);
  return name.empty() ? "Folder" : name;
}

// List names carry no extension, so ".str" is added for files, while folder names are used as they
// are.
std::string entry_path(const SetupListEntry& e) {
  return folder_path() + e.name + (e.kind == kSetupFile ? ".str" : "");
}

}  // namespace

void sif_prepare_load_setup() {
  setups.offset = 0;
  // The page update only reads the list already held, so the folder has to be listed before it.
  sif_list_setup_folder();
  sif_update_load_setup_page();
}

void sif_prepare_save_setup() {
  setups.offset = 0;
  sif_list_setup_folder();
  sif_update_save_setup_page();
}

void sif_update_load_setup_page() {
  constexpr const char* kPage = "LoadSetup";
  for (int row = 1; row <= kRows; ++row) {
    const SetupListEntry* e = entry(entry_of_row(row));
    write_row_texts(row, e);
    const std::string load = numbered("pbLoadSlot%d", row), del = numbered("pbDelete%d", row);
    const std::string open = numbered("bmpOpenFolder%d", row);
    if (!e) {
      qsshell_set_button_enabled(kPage, load.c_str(), 0);
      qsshell_set_control_visible(kPage, open.c_str(), 0);
      qsshell_set_button_visible(kPage, del.c_str(), 0);
      continue;
    }
    const bool file = e->kind == kSetupFile;
    // An entry that is not valid still shows its name, but its button is off, which keeps
    // sif_open_setup_entry from being called on it.
    qsshell_set_button_enabled(kPage, load.c_str(), e->valid);
    colour(kPage, numbered("strSetup%d", row), file ? kColourFile : kColourFolder);
    qsshell_set_control_visible(kPage, open.c_str(), file ? 0 : 1);
    qsshell_set_control_visible(kPage, numbered("bmpDelete%d", row).c_str(), 1);
    qsshell_set_button_visible(kPage, del.c_str(), 1);
    // The parent entry can be opened but not deleted.
    qsshell_set_button_enabled(kPage, del.c_str(), e->valid && e->kind != kSetupParent);
  }
  set_shell_text("current folder", sif_setup_folder().c_str());
  // Signalled once, after all rows and the folder name have been written.
  qsshell_set_store_changed();
}

void sif_update_save_setup_page() {
  constexpr const char* kPage = "SaveSetup";
  for (int row = 1; row <= kRows; ++row) {
    const SetupListEntry* e = entry(entry_of_row(row));
    write_row_texts(row, e);
    const std::string edit = numbered("ebSaveSetup%d", row), del = numbered("pbDelete%d", row);
    const std::string open = numbered("pbOpenFolder%d", row);
    const std::string text = numbered("strSetup%d", row);
    if (!e) {
      // Room for a new name.
      qsshell_set_button_enabled(kPage, edit.c_str(), 1);
      colour(kPage, text, kColourFile);
      qsshell_set_button_visible(kPage, del.c_str(), 0);
      qsshell_set_button_visible(kPage, open.c_str(), 0);
      qsshell_set_control_visible(kPage, numbered("bmpOpenFolder%d", row).c_str(), 0);
      continue;
    }
    const bool file = e->kind == kSetupFile, parent = e->kind == kSetupParent;
    // On a folder's row this edit box renames the folder, so it is off for the parent entry, whose
    // name is fixed.
    qsshell_set_button_enabled(kPage, edit.c_str(), e->valid && !parent);
    colour(kPage, text, file ? kColourFile : kColourFolder);
    qsshell_set_control_visible(kPage, numbered("bmpDelete%d", row).c_str(), 1);
    qsshell_set_button_visible(kPage, del.c_str(), 1);
    qsshell_set_button_enabled(kPage, del.c_str(), e->valid && !parent);
    qsshell_set_control_visible(kPage, numbered("bmpOpenFolder%d", row).c_str(), file ? 0 : 1);
    qsshell_set_button_visible(kPage, open.c_str(), file ? 0 : 1);
    qsshell_set_button_enabled(kPage, open.c_str(), e->valid);
  }
  set_shell_text("current folder", sif_setup_folder().c_str());
  qsshell_set_store_changed();
}

void sif_prev_load_setup_page() {
  if (setups.offset > 0) --setups.offset;
  sif_update_load_setup_page();
}

void sif_next_load_setup_page() {
  // Stops when the last entry is in the last row: with 12 entries the offset ends at 4, and rows 1
  // to 8 show entries 4 to 11.
  if (setups.offset < sif_setup_list().count - kRows) ++setups.offset;
  sif_update_load_setup_page();
}

void sif_prev_save_setup_page() {
  clear_input();
  if (setups.offset > 0) --setups.offset;
  sif_update_save_setup_page();
}

void sif_next_save_setup_page() {
  clear_input();
  // Goes one step further than the load page, so that an empty row for a new name can always be
  // reached: with 12 entries the offset ends at 5 and the eighth row is free.
  if (setups.offset < sif_setup_list().count - (kRows - 1)) ++setups.offset;
  sif_update_save_setup_page();
}

// Returns 1 for a file, which is left for the caller to load, and 0 once a folder has been
// entered. After 0 the caller must list the folder again.
int sif_open_setup_entry(int row) {
  const SetupListEntry* e = entry(entry_of_row(row));
  if (!e || !e->valid) ETRACE_FATAL("Attempting to load an invalid setup or directory...?");
  if (e->kind == kSetupFile) return 1;
  enter_folder(*e);
  return 0;
}

// Returns 1 when the row is not a usable folder and 0 when the rename has been dealt with, whether
// it worked or not.
int sif_rename_setup_folder(int row) {
  SetupListEntry* e = entry(entry_of_row(row));
  if (!e || !e->valid || e->kind == kSetupFile) return 1;
  if (e->kind == kSetupParent) ETRACE_FATAL("Trying to rename the \"..\" directory...?");
  const std::string key = numbered("save setup %d", row);
  const std::string typed = shell_text(key.c_str(), "");
  const std::string old_name = e->name;
  // The name is checked first, so one that is not allowed never reaches the disk.
  const bool renamed =
      loadsave_setup_name_ok(typed.c_str()) &&
      misc_rename((folder_path() + old_name).c_str(), (folder_path() + typed).c_str()) != 0;
  if (!renamed) {
    // Puts the old name back in the row, so the page does not show a name that the folder does not
    // have.
    set_shell_text(key.c_str(), old_name.c_str());
    qsshell_set_store_changed();
    return 0;
  }
  // The entry is changed in place and the folder is not listed again, so the row keeps its
  // position.
  loadsave_copy_name(e->name, typed.c_str(), kNameLength);
  sif_update_save_setup_page();
  clear_input();
  set_shell_text(key.c_str(), typed.c_str());
  return 0;
}

void sif_new_setup_folder() {
  clear_input();
  const std::string base = folder_path();
  const std::string name = folder_name(sif_text(kTextNewFolder));
  // A folder that went away under the list, or one that cannot be written:
  // say so and show what is there.
  bool failed = !misc_dir_exists(base.c_str());
  // Tries the plain name first, then "name 2", "name 3" and so on. The loop goes on only while the
  // path is taken by a folder or a file; a failure with nothing at that path ends it, as more
  // numbers would not help.
  for (int n = 1; !failed; ++n) {
    if (n >= kMaxFolderNumber) ETRACE_FATAL("Couldn't create a new folder.");
    const std::string path = base + (n == 1 ? name : name + " " + std::to_string(n));
    if (misc_make_dir(path.c_str())) break;
    // Only a name that is taken moves on to the next number.
    failed = !misc_dir_exists(path.c_str()) && !fpi_file_exists(path.c_str());
  }
  if (failed) notice(kTextDeleteFailed);
  relist();
  sif_update_save_setup_page();
}

void sif_delete_setup() {
  clear_input();
  const SetupListEntry* e = selected("Missing \"button selected\" when deleting a setup.");
  // The pages keep the delete button off or hidden on such rows, so arriving here with one is
  // treated as a program error.
  if (!e || !e->valid || e->kind == kSetupParent)
    ETRACE_FATAL("Trying to delete an invalid setup or directory...?");
  char name[kNameLength];
  loadsave_copy_name(name, e->name, kNameLength);
  const std::string question =
      qsshell_format_string(e->kind == kSetupFile ? kTextDeleteFile : kTextDeleteFolder, name);
  const std::string yes = sif_text(kTextYes), no = sif_text(kTextNo);
  qsshell_question_box(question.c_str(), yes.c_str(), no.c_str(), sif_delete_setup_confirmed,
                       nullptr);
}

void sif_delete_setup_confirmed() {
  // The row is looked up afresh, so the stored button and the list must still be those the
  // question was asked about.
  const SetupListEntry* e = selected("Missing \"button selected\" when deleting a setup.");
  if (!e || !e->valid || e->kind == kSetupParent)
    ETRACE_FATAL("Trying to delete an invalid setup or directory...?");
  const std::string path = entry_path(*e);
  // The two calls report success in opposite ways: misc_remove_dir with a non-zero result,
  // fpi_remove with 0.
  const bool deleted =
      e->kind == kSetupFolder ? misc_remove_dir(path.c_str()) != 0 : fpi_remove(path.c_str()) == 0;
  if (!deleted) {
    notice(kTextDeleteFailed);
    return;
  }
  relist();
  refill_current_page();
}

void sif_open_setup_folder() {
  clear_input();
  const SetupListEntry* e = selected("Missing button selected entry.");
  if (!e || !e->valid) ETRACE_FATAL("Attempting to load an invalid setup or directory...?");
  if (e->kind == kSetupFile) return;
  enter_folder(*e);
  set_shell_text("current folder", sif_setup_folder().c_str());
  relist();
  sif_update_save_setup_page();
}

void SaveSetupConfirm() {
  const int row = shell_int("save setup slot", 1);
  const SetupListEntry* e = entry(entry_of_row(row));
  // A folder's row never leads to a save: the typed text renames a folder, and on the parent entry
  // nothing happens. Rows with a file and empty rows go on to the save below.
  if (e && e->kind != kSetupFile) {
    if (e->kind == kSetupFolder) sif_rename_setup_folder(row);
    return;
  }
  const std::string name = shell_text(numbered("save setup %d", row).c_str(), "");
  // A name that could leave the folder or not be found again is refused
  // with the reason; an empty one asks for a name.
  if (name.empty()) {
    notice(kTextNoName);
    return;
  }
  if (!loadsave_setup_name_ok(name.c_str())) {
    const std::string why = loadsave_setup_name_fault(name.c_str());
    qsshell_message_box(why.c_str(), career_text(kTextOk), nullptr);
    return;
  }
  // Restoring the slot's text is switched off while the question is open, because
  // save_setup_confirmed reads the typed name from the store again. Cancelling switches it back
  // on.
  qsshell_set_slot_text_restore(0);
  const std::string question = sif_text(kTextSaveQuestion), ok = sif_text(kTextSaveOk),
                    cancel = sif_text(kTextSaveCancel);
  qsshell_question_box(question.c_str(), ok.c_str(), cancel.c_str(), save_setup_confirmed,
                       setup_save_cancelled);
}

void save_setup_confirmed() {
  const int row = shell_int("save setup slot", 1);
  const std::string key = numbered("save setup %d", row);
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, kSection);
  // The null default tells a missing key, which is fatal, from an empty text.
  const char* typed = store_get_string(s, key.c_str(), nullptr);
  const std::string name = typed ? typed : "";
  store_pop_section(s);
  if (!typed) ETRACE_FATAL("missing save setup name?");
  qsshell_text_input_done();
  if (!garage_save_setup(garage_current_index(), name.c_str())) notice(kTextDeleteFailed);
  // Runs after a failed save too, so the page shows what the folder really holds.
  relist();
  sif_update_save_setup_page();
}

void setup_save_cancelled() {
  qsshell_set_slot_text_restore(1);
  qsshell_text_input_done();
}

void LoadSetupConfirm() {
  const int row = shell_int("load setup slot", 1);
  const int index = entry_of_row(row);
  if (sif_open_setup_entry(row)) {
    // Keeps the entry's index and not its row, so the confirmation does not depend on the scroll
    // offset.
    setups.pending_load = index;
    const std::string question = sif_text(kTextLoadQuestion), ok = sif_text(kTextLoadOk),
                      cancel = sif_text(kTextLoadCancel);
    qsshell_question_box(question.c_str(), ok.c_str(), cancel.c_str(), load_setup_confirmed,
                         nullptr);
    return;
  }
  relist();
  sif_update_load_setup_page();
}

void load_setup_confirmed() {
  const SetupListEntry* e = entry(setups.pending_load);
  // Cleared before the first return, so one question can lead to one load at most.
  setups.pending_load = -1;
  if (!e) return;
  // The folder is listed again: a set-up deleted or replaced by another
  // program's since the page was filled gives the notice, not a load.
  const std::string name = e->name;
  relist();
  const SetupFolderList& list = sif_setup_list();
  for (int i = 0; i < list.count; ++i) {
    const SetupListEntry& now = list.entries[size_t(i)];
    // The set-up is found again by name, because its position may have changed: entry 4 becomes
    // entry 3 when an earlier one is gone, and garage_load_setup needs the new index.
    if (now.kind == kSetupFile && now.valid && name == now.name) {
      if (!garage_load_setup(garage_current_index(), i)) {
        // Refused with its reason: the car keeps its set-up.
        const std::string ok = sif_text(kTextOk);
        qsshell_message_box(loadsave_setup_error(), ok.c_str(), nullptr);
        sif_update_load_setup_page();
        return;
      }
      // A set-up that lacked values loaded on their defaults: told, and the
      // page goes when the box does.
      if (*loadsave_setup_notice()) {
        const std::string ok = sif_text(kTextOk);
        // pop_page is handed to the box and not called here, so the page stays until the player
        // has read the notice.
        qsshell_message_box(loadsave_setup_notice(), ok.c_str(), pop_page);
        return;
      }
      qsshell_pop_page();
      return;
    }
  }
  // Reached only when no valid file of that name is left in the folder.
  notice(kTextDeleteFailed);
  sif_update_load_setup_page();
}

int sif_setup_offset() { return setups.offset; }

// Resets the offset and the pending load only; the current folder and its list are kept elsewhere
// and stay as they are.
void sif_setups_test_reset() { setups = SetupsPage{}; }
