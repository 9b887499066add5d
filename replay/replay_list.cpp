// The menus' replay list and replay option commands.
#include "replay/replay_list.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FilePacker/misc.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "core/path.h"
#include "presentation/font.h"
#include "replay/replay.h"
#include "replay/replay_file.h"
#include "shell/input_hook.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/race_launch.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

// Both the loop in replay_list_fill_rows and the stop in replay_list_down count with this, so the
// keys written are numbered 0 to 7.
constexpr int kRows = 8;
constexpr int kDisplayNameMax = 21;        // longer display names give way to the short one
constexpr int kDefaultRecordLength = 120;  // seconds
// Language texts.
constexpr int kTitleView = 738, kTitleDirect = 168;
constexpr int kOneMinute = 523, kMinutes = 528, kSecondsAppended = 120, kOnlySeconds = 529,
              kNoLength = 525, kLengthSuffix = 437;
constexpr int kQualityLow = 343, kQualityMedium = 357, kQualityHigh = 264;
constexpr int kDefaultName = 540, kMissingName = 566, kSaved = 546, kExists = 449,
              kDeleteQuestion = 517, kDeleteFailed = 539, kOk = 441, kCancel = 84;
constexpr int kReplayFps[2] = {15, 30};

// Which launch the list's choice starts.
enum class ListLaunch { kViewReplay, kDirectReplay };

// State shared by the list commands: a row number on the page plus `scroll` gives the index into
// `entries`. `mode` is set when a page is prepared and read only when a replay is launched.
struct ListState {
  std::vector<ReplayListEntry> entries;
  int scroll = 0;
  ListLaunch mode = ListLaunch::kViewReplay;
};
ListState list;

// Cuts `s` to size - 1 bytes so the closing zero always fits. `size` must be at least 1, as 0
// would wrap round to a huge count.
void copy_field(char* dst, size_t size, const std::string& s) {
  const size_t n = std::min(s.size(), size - 1);
  std::memcpy(dst, s.data(), n);
  dst[n] = 0;
}

// May be null, so each helper below tests it: reads then give the default and writes do nothing.
// The "replays" section of this store carries what the pages show and what the player picked
// there.
Store* shell() { return qsshell_store(); }

// Every push needs its pop before returning, or later keys would land in the wrong section. The
// changed flag is raised after the write is complete.
void shell_set_string(const char* key, const char* value) {
  if (!shell()) return;
  store_push_section(shell(), "replays");
  store_set_string(shell(), key, value);
  store_pop_section(shell());
  qsshell_set_store_changed();
}
int shell_int(const char* key, int def) {
  if (!shell()) return def;
  store_push_section(shell(), "replays");
  const int v = store_get_int(shell(), key, def);
  store_pop_section(shell());
  return v;
}
// The text is copied before the section is popped, so the caller never holds a pointer into the
// store. A missing store, a missing key and an empty value all come back as "".
std::string shell_string(const char* key) {
  if (!shell()) return {};
  store_push_section(shell(), "replays");
  const char* v = store_get_string(shell(), key, nullptr);
  std::string out = v ? v : "";
  store_pop_section(shell());
  return out;
}
float shell_float(const char* key, float def) {
  if (!shell()) return def;
  store_push_section(shell(), "replays");
  const float v = store_get_float(shell(), key, def);
  store_pop_section(shell());
  return v;
}
void shell_set_float(const char* key, float value) {
  if (!shell()) return;
  store_push_section(shell(), "replays");
  store_set_float(shell(), key, value);
  store_pop_section(shell());
  qsshell_set_store_changed();
}
void shell_set_int(const char* key, int value) {
  if (!shell()) return;
  store_push_section(shell(), "replays");
  store_set_int(shell(), key, value);
  store_pop_section(shell());
  qsshell_set_store_changed();
}

// Options live in main_store, apart from the shell store's page values, and there is no null test
// here: main_store must exist before any of these commands runs.
int option(const char* key, int def) {
  store_push_section(main_store, "replay options");
  const int v = store_get_int(main_store, key, def);
  store_pop_section(main_store);
  return v;
}
void set_option(const char* key, int value) {
  store_push_section(main_store, "replay options");
  store_set_int(main_store, key, value);
  store_pop_section(main_store);
}

// A button of the current page, when the page has it.
void enable(const char* button, int on) {
  const char* page = qsshell_current_page_name();
  if (page && qsshell_page_has_button(page, button))
    qsshell_set_current_page_button_enabled(button, on);
}

// Takes the name without its extension. The folder is joined as it stands, so replay_folder() has
// to end with a separator.
std::string target_path(const std::string& name) { return replay_folder() + name + ".rec"; }
// The error_code form does not throw on a file system error; such an error reads as "not there".
bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}
bool is_folder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// --- The list --------------------------------------------------------------------------

void prepare(ListLaunch mode, int title) {
  // The scan comes before the fill because it rebuilds the entries and puts the scroll back to 0,
  // which the rows are then written from.
  list.mode = mode;
  replay_list_scan();
  replay_list_fill_rows();
  shell_set_string("title", qsshell_text(title));
}
void prepare_view_replay() { prepare(ListLaunch::kViewReplay, kTitleView); }
void prepare_direct_replay() { prepare(ListLaunch::kDirectReplay, kTitleDirect); }

void replay_list_down() {
  // Stops when the last entry is on the last row: with 10 replays the scroll ends at 2, since 2 +
  // 8 is not below 10. With 8 or fewer it never moves.
  if (list.scroll + kRows < int(list.entries.size())) ++list.scroll;
  replay_list_fill_rows();
}
void replay_list_up() {
  if (list.scroll > 0) --list.scroll;
  replay_list_fill_rows();
}

// A replay players share may be damaged past its header: the box names
// the file and says what the reader found, and the list stays.
std::string refused_message;
// Tested before anything is launched. The message is kept at namespace scope so the pointer handed
// to the box stays valid after this function returns.
bool replay_reads(const std::string& file) {
  std::string reason;
  if (replay_check_record(file.c_str(), &reason)) return true;
  refused_message = file + ".rec\n" + reason;
  qsshell_message_box(refused_message.c_str(), qsshell_text(kOk), nullptr);
  return false;
}

void view_replay() {
  // Page row to entry: row 3 with the list scrolled by 5 is entry 8. A row past the end of the
  // list does nothing.
  const int at = shell_int("button selected", 0) + list.scroll;
  if (at < 0 || at >= int(list.entries.size())) return;
  const std::string file = list.entries[size_t(at)].file;
  if (!replay_reads(file)) return;
  store_push_section(main_store, "");
  store_set_string(main_store, "replay choice", file.c_str());
  store_pop_section(main_store);
  const ListLaunch mode = list.mode;
  // Only the entries go; `scroll` keeps its value until replay_list_scan resets it, so a list page
  // has to be prepared again before its rows mean anything.
  list.entries.clear();
  qsshell_request_race(mode == ListLaunch::kViewReplay ? "view replay" : "direct replay",
                       "ReplaysMenu");
}

// The page row the delete question was asked about, kept here because the box's callback takes no
// arguments. It is a row, not an entry index: the scroll is added when it is used.
int delete_row = -1;
// Runs when the delete question is answered with OK. An index outside the list is fatal here,
// while view_replay just ignores one. If the file cannot be removed, the list stays as it was.
void replay_delete_confirmed() {
  const int at = delete_row + list.scroll;
  if (at < 0 || at >= int(list.entries.size()))
    ETRACE_FATAL("Invalid replay selected to delete...?");
  if (std::remove(target_path(list.entries[size_t(at)].file).c_str()) != 0) {
    qsshell_message_box(qsshell_text(kDeleteFailed), qsshell_text(kOk), nullptr);
    return;
  }
  // The folder is read again instead of erasing one entry, so the list also goes back to its top.
  replay_list_scan();
  replay_list_fill_rows();
}

void confirm_replay_delete() {
  if (!shell()) return;
  store_push_section(shell(), "replays");
  // The default is a number no row can have, which tells a missing key from row 0.
  const int has = store_get_int(shell(), "button selected", -1000000);
  store_pop_section(shell());
  if (has == -1000000) ETRACE_FATAL("Missing 'button selected'.");
  delete_row = has;
  // The question names the file whole: the row may show a long name cut.
  const int at = has + list.scroll;
  // With no entry behind the row, the question falls back to the text the row shows.
  const std::string row = at >= 0 && at < int(list.entries.size())
                              ? qsshell_displayable_text(list.entries[size_t(at)].file)
                              : shell_string(("replay " + std::to_string(has)).c_str());
  const std::string question = qsshell_format_string(kDeleteQuestion, row.c_str());
  qsshell_question_box(question.c_str(), qsshell_text(kOk), qsshell_text(kCancel),
                       replay_delete_confirmed, nullptr);
}

// --- Keeping the last race --------------------------------------------------------------

std::string pending_name;
std::string not_kept_message;
// "race.tmp" takes the name: one rename, which replaces a file of that
// name as it goes. A rename that fails is told with its cause.
void keep_race_tmp() {
  // Cleared so that the words in the failure message cannot come from an earlier call's error.
  errno = 0;
  if (std::rename(replay_race_tmp_path().c_str(), target_path(pending_name).c_str()) == 0) {
    qsshell_message_box(qsshell_text(kSaved), qsshell_text(kOk), update_replay_button);
    return;
  }
  not_kept_message = "The replay was not kept as " + qsshell_displayable_text(pending_name) + ": " +
                     misc_write_failure_words(errno) + ".";
  qsshell_message_box(not_kept_message.c_str(), qsshell_text(kOk), update_replay_button);
}

// The checks run from name to disk and the first that fails ends the save: empty, too long or not
// allowed, a folder in the way, an existing file. The rename in keep_race_tmp is reached only past
// them all, or through OK on the overwrite question.
void save_postrace_replay() {
  const std::string name = shell_string("save name");
  if (name.empty()) {
    qsshell_message_box(qsshell_text(kMissingName), qsshell_text(kOk), nullptr);
    return;
  }
  // A name longer than the list's field could not be told from another;
  // one that could leave the folder is refused too, with the reason.
  if (name.size() > size_t(kReplayListNameMax) || !replay_list_name_ok(name.c_str())) {
    std::string why = path_name_fault(name, size_t(kReplayListNameMax));
    // Keeps the box from being empty when path_name_fault has no words for a name that was
    // refused, as replay_list_name_ok adds a rule of its own about a leading dot.
    if (why.empty()) why = "The name cannot be used for a file.";
    qsshell_message_box(why.c_str(), qsshell_text(kOk), nullptr);
    return;
  }
  // Has to be set before the question below, because keep_race_tmp may run later as its callback
  // and reads the name from here.
  pending_name = name;
  // A folder of that name takes no replay: say so, ask nothing.
  if (is_folder(target_path(name))) {
    not_kept_message = "The replay was not kept: a folder named " + qsshell_displayable_text(name) +
                       ".rec is in the replays folder. Choose another name.";
    qsshell_message_box(not_kept_message.c_str(), qsshell_text(kOk), nullptr);
    return;
  }
  // This is true for a folder as well, so the folder test must come first; otherwise the player
  // would be asked to overwrite a folder.
  if (exists(target_path(name))) {
    qsshell_question_box(qsshell_text(kExists), qsshell_text(kOk), qsshell_text(kCancel),
                         keep_race_tmp, nullptr);
    // The save now waits for the answer; cancelling has no callback, so "race.tmp" stays where it
    // is.
    return;
  }
  keep_race_tmp();
}

// A name already in the store is offered again; only an empty one is replaced by the default. The
// default is cut to the list's limit so that it passes the length check in save_postrace_replay.
void save_replay() {
  if (shell_string("save name").empty()) {
    std::string name = qsshell_text(kDefaultName);
    if (name.size() > size_t(kReplayListNameMax)) name.resize(size_t(kReplayListNameMax));
    shell_set_string("save name", name.c_str());
  }
  qsshell_replay_save_box(save_postrace_replay, nullptr);
}

// The result is ignored, so having no "race.tmp" is not an error.
void discard_saved_race() { std::remove(replay_race_tmp_path().c_str()); }

void prepare_postrace_replays() {
  if (std::FILE* f = std::fopen(replay_race_tmp_path().c_str(), "rb")) std::fclose(f);
}

// --- Options ------------------------------------------------------------------------------

void record_controls() {
  // The length slider needs recording on and "record entire race" off. With neither option stored
  // the defaults 1 and 0 enable both controls.
  const int on = option("record replays", 1);
  enable("pbRecordEntireRace", on);
  enable("slRecordLength", on && !option("record entire race", 0));
}

// Builds the text from up to two parts and a suffix: 90 gives the one-minute text, then 30 seconds
// appended; 120 gives the minutes text with 2; 50 gives the seconds-only text. 0 has its own text
// and takes no suffix.
void recording_length_text(int seconds) {
  const int m = seconds / 60, s = seconds % 60;
  std::string text;
  if (m == 1) text = qsshell_text(kOneMinute);
  if (m > 1) text = qsshell_format_string(kMinutes, m);
  if (m >= 1 && s > 0) text += qsshell_format_string(kSecondsAppended, s);
  if (m == 0 && s > 0) text = qsshell_format_string(kOnlySeconds, s);
  if (m == 0 && s == 0) {
    text = qsshell_text(kNoLength);
  } else {
    text += " ";
    text += qsshell_text(kLengthSuffix);
  }
  shell_set_string("recording length string", text.c_str());
}

void update_recording_length() {
  const float value = shell_float("record length", float(kDefaultRecordLength));
  // NaN, infinity, zero and negative values become 0. The cap comes before the cast, because
  // converting a float beyond int's range is undefined.
  int seconds = std::isfinite(value) && value > 0.0f ? int(std::min(value, 1.0e6f)) : 0;
  // Down to a whole ten seconds: 127.8 is cut to 127 and then to 120.
  seconds -= seconds % 10;
  set_option("record length", seconds);
  recording_length_text(seconds);
}

void update_replay_export_quality() {
  // The slider shows the quality used, the first time too.
  if (shell_float("export quality", -1.0f) < 0.0f) shell_set_float("export quality", 100.0f);
  const float q = shell_float("export quality", 100.0f);
  // Adding 0.5 rounds to the nearest whole number, and a value that is not finite counts as 100.
  // The text bands are 0 to 33 low, 34 to 66 medium and 67 up high, so 66.6 becomes 67 and reads
  // as high.
  const int quality = std::isfinite(q) ? std::clamp(int(q + 0.5f), 0, 100) : 100;
  shell_set_int("replay export quality", quality);
  set_option("replay export quality", quality);
  shell_set_string("replay export quality string", qsshell_text(quality <= 33  ? kQualityLow
                                                                : quality < 67 ? kQualityMedium
                                                                               : kQualityHigh));
}

// Just the arrow leading to the other rate is enabled: at 15 the right one, at 30 the left one.
// Any other stored rate disables both.
void fps_buttons() {
  const int fps = shell_int("replay export fps", kReplayFps[0]);
  enable("pbFPSLeft", fps == kReplayFps[1]);
  enable("pbFPSRight", fps == kReplayFps[0]);
}
void set_fps(int fps) {
  // The shell value is written first because fps_buttons reads it back to choose the arrow.
  shell_set_int("replay export fps", fps);
  set_option("replay export fps", fps);
  fps_buttons();
}
void export_fps_left() { set_fps(kReplayFps[0]); }
void export_fps_right() { set_fps(kReplayFps[1]); }

// Goes the opposite way to update_recording_length: the saved option is copied into the shell's
// slider value, and the slider refresh comes after the values are in place.
void prepare_replay_options() {
  const int seconds = option("record length", kDefaultRecordLength);
  shell_set_float("record length", float(seconds));
  recording_length_text(seconds);
  update_replay_export_quality();
  // A negative answer means no rate is stored yet. The default goes to the shell store only; the
  // option itself is written when an arrow is used.
  if (shell_int("replay export fps", -1) < 0) shell_set_int("replay export fps", kReplayFps[0]);
  fps_buttons();
  qsshell_refresh_sliders();
  record_controls();
}

void toggle_replays_on_off() {
  set_option("record replays", option("record replays", 1) ? 0 : 1);
  record_controls();
}
void toggle_record_entire_race() {
  set_option("record entire race", option("record entire race", 0) ? 0 : 1);
  record_controls();
}
// Answers whether the option equals `value`, so one function serves both the on state (1) and the
// off state (0).
int replays_on_off(int value) { return option("record replays", 1) == value ? 1 : 0; }
int record_entire_race(int value) { return option("record entire race", 0) == value ? 1 : 0; }

}  // namespace

// The start, three dots and the last 30 bytes add up to exactly the field's length. The field must
// therefore hold at least 33, or the subtraction would wrap.
std::string replay_list_shown_name(const std::string& name) {
  constexpr size_t kField = size_t(kReplayListNameMax), kEnd = 30;
  if (name.size() <= kField) return name;
  // Its start and its end: names that share a long start still differ.
  return name.substr(0, kField - kEnd - 3) + "..." + name.substr(name.size() - kEnd);
}

// Returns 0 for null and for a leading dot, whatever path_name_is_safe says. Both the scan and the
// save use it, so a name that can be saved is not dropped from the list for its name.
int replay_list_name_ok(const char* name) {
  return name && name[0] != '.' && path_name_is_safe(name) ? 1 : 0;
}

// Rebuilds the list from the folder. A file that fails a test is skipped silently, and the entries
// keep the order the directory iterator gives, which is not sorted.
void replay_list_scan() {
  list.entries.clear();
  list.scroll = 0;
  std::error_code ec;
  // The error_code forms do not throw: a folder that cannot be opened gives an empty list, and an
  // error midway ends the loop with the entries found so far.
  for (std::filesystem::directory_iterator it(replay_folder(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::filesystem::path& p = it->path();
    if (p.extension() != ".rec") continue;
    const std::string name = p.stem().string();
    if (!replay_list_name_ok(name.c_str())) continue;
    // A link in the replays folder is not followed out of it.
    if (!misc_host_inside(replay_folder(), p.string())) continue;
    const ReplayInfo* info = replay_get_replay_info(name.c_str());
    // Replays of another file version, or whose header gives no info, are left out, so they cannot
    // be chosen.
    if (!info || info->version != kReplayFileVersion) continue;
    const int track = tracklist_find_track(info->track);
    // A replay of a track that is not in the track list is left out too.
    if (track < 0) continue;
    ReplayListEntry e{};
    copy_field(e.name, sizeof e.name, replay_list_shown_name(name));
    // The whole name, since `name` may be shortened for showing; launching and deleting build on
    // this one.
    e.file = name;
    const char* display = tracklist_get_display_name(track);
    // 21 characters still show in full, 22 bring the short name. A track without a display name
    // shows as "".
    const std::string shown = display && std::strlen(display) > kDisplayNameMax
                                  ? tracklist_get_short_display_name(track)
                                  : (display ? display : "");
    copy_field(e.track, sizeof e.track, shown);
    copy_field(e.date, sizeof e.date, info->date);
    list.entries.push_back(e);
  }
}

// Writes all eight rows each time, so rows past the end are blanked and keep nothing from a longer
// list or another scroll position. Buttons are touched only on the "ReplaySelect" page.
void replay_list_fill_rows() {
  const char* page = qsshell_current_page_name();
  const bool select = page && std::strcmp(page, "ReplaySelect") == 0;
  for (int row = 0; row < kRows; ++row) {
    const int at = list.scroll + row;
    const bool used = at < int(list.entries.size());
    const ReplayListEntry* e = used ? &list.entries[size_t(at)] : nullptr;
    const std::string n = std::to_string(row);
    // Names and dates come from files: shown with a placeholder for what
    // the font cannot draw.
    shell_set_string(("replay " + n).c_str(), e ? qsshell_displayable_text(e->name).c_str() : "");
    shell_set_string(("track " + n).c_str(), e ? e->track : "");
    shell_set_string(("date " + n).c_str(), e ? qsshell_displayable_text(e->date).c_str() : "");
    if (!select) continue;
    enable(("pbReplay" + n).c_str(), used);
    enable(("pbDelete" + n).c_str(), used);
    if (qsshell_page_has_control(page, ("bmpDelete" + n).c_str()))
      qsshell_set_control_visible(page, ("bmpDelete" + n).c_str(), used);
  }
}

int replay_list_count() { return int(list.entries.size()); }
// Null outside the list. The pointer goes into the vector, so it is good only until the next scan,
// launch or reset.
const ReplayListEntry* replay_list_entry(int i) {
  return i >= 0 && i < int(list.entries.size()) ? &list.entries[size_t(i)] : nullptr;
}
int replay_list_scroll() { return list.scroll; }

// The functions are local to this file, so code elsewhere gets at them through the pointers in
// this table.
const ReplayListCommand kReplayListCommands[] = {
    {"prepare_view_replay", prepare_view_replay},
    {"prepare_direct_replay", prepare_direct_replay},
    {"replay_list_down", replay_list_down},
    {"replay_list_up", replay_list_up},
    {"view_replay", view_replay},
    {"update_recording_length", update_recording_length},
    {"prepare_replay_options", prepare_replay_options},
    {"toggle_replays_on_off", toggle_replays_on_off},
    {"toggle_record_entire_race", toggle_record_entire_race},
    {"prepare_postrace_replays", prepare_postrace_replays},
    {"save_postrace_replay", save_postrace_replay},
    {"discard_saved_race", discard_saved_race},
    {"confirm_replay_delete", confirm_replay_delete},
    {"update_replay_export_quality", update_replay_export_quality},
    {"export_fps_left", export_fps_left},
    {"export_fps_right", export_fps_right},
    {"save_replay", save_replay},
};
// Derived from the table, so adding a command needs no second change here.
const int kReplayListCommandCount = int(sizeof kReplayListCommands / sizeof kReplayListCommands[0]);
const ReplayListToggle kReplayListToggles[] = {
    {"replays_on_off", replays_on_off},
    {"record_entire_race", record_entire_race},
};
const int kReplayListToggleCount = int(sizeof kReplayListToggles / sizeof kReplayListToggles[0]);

// Clears this file's own state only; what the commands wrote to the two stores stays.
void replay_list_test_reset() {
  list = ListState{};
  delete_row = -1;
  pending_name.clear();
  refused_message.clear();
  not_kept_message.clear();
}
