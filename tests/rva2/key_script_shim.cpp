// Test support, preloaded into the real game (LD_PRELOAD): a player's keys
// and pointer, put into SDL's event queue as the keyboard and mouse would
// put them. The script counts the game's empty event polls (each pump of
// its loop ends with one), not time, so it plays the same on a busy machine.
//
// RVA2_TEST_KEYS holds the steps, blank-separated: "N:WHAT" sends WHAT at
// the N-th empty poll, "N+S*K:WHAT" sends it K times, S polls apart. WHAT is
// one typed character (its key down, the character, its key up), or a key
// by name ("space" types its character too): "escape", "return", "space", "tab", "backspace", "up",
// "down", "left", "right" or "f12". A key or button is let go kHoldPolls polls after its press, as
// a player's finger comes up a few frames later. "+KEY" presses a named key and holds it, "-KEY"
// lets it go. The pointer: "at:X,Y" moves it to the shell's pixel X, Y (first far to the top left,
// where the shell keeps it at 0, 0, then kMovePolls polls and two shell frames later by X, Y),
// "by:DX,DY" moves it by so
// much, "click" presses and lets go the left button, "+click" presses it and "-click" lets it go.
// "drive": from then on the computer driver takes the player's car whenever
// a race gives it him, as if nobody held the wheel (the race is finished
// without keys).
// "PAGE?WHAT" sends WHAT only while the shell shows PAGE (a page that comes
// only sometimes, such as a record's).
// "say" writes the page the shell shows on standard error:
// key script: on PAGE; "float:SECTION:KEY" a float of the shell's store
// (a '_' in the names stands for a blank): key script: SECTION/KEY = VALUE;
// "text:SECTION:KEY" a text of it the same way: key script: SECTION/KEY = "TEXT";
// "list:SECTION:KEY" a list of texts: key script: SECTION/KEY = ["A", "B"];
// "size" the size of what the game's window shows and of the screen its
// pictures are laid out for: key script: window WxH screen WxH.
// "saybox" whether a message box is up: key script: box up (or down).
// "clock" the wall and process CPU clocks and the frames the renderer has
// presented: key script: clock WALL cpu CPU frames N, to measure what a
// second of the game costs as a player meets it.
// Two steps hold the count at N until something has happened, and the steps
// after them count from there:
// "N:page:NAME" until the shell's current page is NAME (read from the
// game's own qsshell_current_page_name()) or, with "page:A|B", any of the
// names, at most two minutes: past that
// the script says so on standard error and sends nothing more; "page:"
// with no name waits until the shell shows no page (a race has begun);
// "N:gate" until the file RVA2_TEST_GATE names exists: the test makes it once
// what the game waits for in real time (a server, a connection) has happened;
// "N:gate2" the same until that file's name with a "2" after it exists (a
// second wait: a race that has begun), and so on up to "N:gate9";
// "N:box" until the shell shows a message box, at most two minutes like a
// page; then it writes the box's text and the page under it on standard
// error: key script: box "TEXT" on PAGE.
// "computer" hands the game's own car to the computer driver.
// With RVA2_TEST_PATH set, every physics frame of a network race from the
// green flag on is appended to the file it names as "FRAME X Y Z", the
// game's own car's place in it: the path the car drove.
// "N:race" until a race session runs, "N:over" until none runs (at most
// five minutes: a short race to its end), "N:menu" until the race's escape
// menu is open, "N:viewer" until the replay viewer runs, and "N:frames:K"
// until the shell has drawn K frames since it
// last started, each at most two minutes like a page.
// Several holds at one N all have to be met.
#include <SDL.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "race/framering.h"

namespace {

constexpr int kPageWaitSeconds = 120;
constexpr int kRaceWaitSeconds = 300;  // a short race driven to its end

struct Step {
  long at;
  std::string what;
};

std::vector<Step> parse(const char* text) {
  std::vector<Step> steps;
  const std::string s = text ? text : "";
  size_t pos = 0;
  while (pos < s.size()) {
    size_t end = s.find(' ', pos);
    if (end == std::string::npos) end = s.size();
    const std::string item = s.substr(pos, end - pos);
    pos = end + 1;
    long at = 0, step = 0, count = 1;
    char what[64] = "";
    if (std::sscanf(item.c_str(), "%ld+%ld*%ld:%63s", &at, &step, &count, what) != 4 &&
        std::sscanf(item.c_str(), "%ld:%63s", &at, what) != 2)
      continue;
    for (long k = 0; k < count; ++k) steps.push_back({at + k * step, what});
  }
  return steps;
}

constexpr long kHoldPolls = 3;
constexpr long kMovePolls = 20;

void key_event(SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = SDL_GetKeyFromScancode(code);
  SDL_PushEvent(&e);
}

void button_event(bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  SDL_PushEvent(&e);
}

void motion(int dx, int dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  SDL_PushEvent(&e);
}

// What comes later: a key (its scancode) or the left button (-1) coming
// up, or a pointer move (-2, by dx, dy), at the poll count it comes at.
struct Release {
  long at;
  int code;
  int dx = 0, dy = 0;
  int frame = -1;  // a move: not before the shell has drawn this frame
};
int shell_frames();
std::vector<Release>& releases() {
  static std::vector<Release> list;
  return list;
}

void release_due(long now) {
  std::vector<Release>& list = releases();
  for (size_t k = 0; k < list.size();) {
    if (list[k].at > now || (list[k].frame >= 0 && shell_frames() < list[k].frame)) {
      ++k;
      continue;
    }
    if (list[k].code == -2)
      motion(list[k].dx, list[k].dy);
    else if (list[k].code < 0)
      button_event(false);
    else
      key_event(SDL_Scancode(list[k].code), false);
    list.erase(list.begin() + ptrdiff_t(k));
  }
}

void key(SDL_Scancode code, long now) {
  key_event(code, true);
  releases().push_back({now + kHoldPolls, int(code)});
}

SDL_Scancode named_key(const std::string& what) {
  struct Named {
    const char* name;
    SDL_Scancode code;
  };
  static const Named kKeys[] = {
      {"escape", SDL_SCANCODE_ESCAPE},       {"return", SDL_SCANCODE_RETURN},
      {"space", SDL_SCANCODE_SPACE},         {"tab", SDL_SCANCODE_TAB},
      {"backspace", SDL_SCANCODE_BACKSPACE}, {"up", SDL_SCANCODE_UP},
      {"down", SDL_SCANCODE_DOWN},           {"left", SDL_SCANCODE_LEFT},
      {"right", SDL_SCANCODE_RIGHT},         {"f12", SDL_SCANCODE_F12},
  };
  for (const Named& k : kKeys)
    if (what == k.name) return k.code;
  return SDL_SCANCODE_UNKNOWN;
}

const char* current_page();
void say();
void say_clock();
void say_float(const std::string& what);
void say_text(const std::string& what);
void say_list(const std::string& what);
void say_size();
bool box_up();
// Once "drive" has come: whenever a race runs and the player holds a car
// (the race gives it him at its start), the computer driver takes it.
bool g_drive = false;
void drive();

void send(const std::string& what, long now) {
  if (what == "space") {  // a key that types a character too
    key_event(SDL_SCANCODE_SPACE, true);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, " ");
    SDL_PushEvent(&e);
    releases().push_back({now + kHoldPolls, int(SDL_SCANCODE_SPACE)});
    return;
  }
  if (const SDL_Scancode code = named_key(what); code != SDL_SCANCODE_UNKNOWN)
    return key(code, now);
  // "+KEY" holds a named key down, "-KEY" lets it go.
  if ((what[0] == '+' || what[0] == '-') && named_key(what.substr(1)) != SDL_SCANCODE_UNKNOWN)
    return key_event(named_key(what.substr(1)), what[0] == '+');
  // "PAGE?WHAT" sends WHAT only while the shell shows PAGE.
  if (const size_t mark = what.find('?'); mark != std::string::npos && mark > 0) {
    const char* page = current_page();
    if (page && strcasecmp(page, what.substr(0, mark).c_str()) == 0)
      send(what.substr(mark + 1), now);
    return;
  }
  if (what == "say") return say();
  if (what == "drive") {
    g_drive = true;
    return drive();
  }
  if (what.rfind("float:", 0) == 0) return say_float(what.substr(6));
  if (what.rfind("text:", 0) == 0) return say_text(what.substr(5));
  if (what.rfind("list:", 0) == 0) return say_list(what.substr(5));
  if (what == "size") return say_size();
  if (what == "saybox") {
    std::fprintf(stderr, "key script: box %s\n", box_up() ? "up" : "down");
    return;
  }
  if (what == "clock") return say_clock();
  int x = 0, y = 0;
  if (std::sscanf(what.c_str(), "at:%d,%d", &x, &y) == 2) {
    // The shell adds up the moves of one frame before it keeps the pointer
    // on the screen: the move from the corner comes a few polls later, and
    // two of the shell's frames later at the least (a page that pumps its
    // events several times a frame counts more polls).
    motion(-100000, -100000);
    releases().push_back({now + kMovePolls, -2, x, y, shell_frames() + 2});
    return;
  }
  if (std::sscanf(what.c_str(), "by:%d,%d", &x, &y) == 2) return motion(x, y);
  if (what == "click" || what == "+click") {
    button_event(true);
    if (what == "click") releases().push_back({now + kHoldPolls, -1});
    return;
  }
  if (what == "-click") return button_event(false);
  // A typed character: its key (when it has one), the text, the key up.
  const SDL_Scancode code = SDL_GetScancodeFromKey(
      SDL_Keycode(what[0] >= 'A' && what[0] <= 'Z' ? what[0] - 'A' + 'a' : (unsigned char)what[0]));
  if (code != SDL_SCANCODE_UNKNOWN) key_event(code, true);
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%c", what[0]);
  SDL_PushEvent(&e);
  if (code != SDL_SCANCODE_UNKNOWN) releases().push_back({now + kHoldPolls, int(code)});
}

constexpr const char kPagePrefix[] = "page:";

bool is_page_wait(const Step& s) { return s.what.rfind(kPagePrefix, 0) == 0; }
// 0 for "gate", K for "gateK" (K from 2 to 9), else -1.
int gate_number(const Step& s) {
  if (s.what == "gate") return 0;
  if (s.what.size() == 5 && s.what.rfind("gate", 0) == 0 && s.what[4] >= '2' && s.what[4] <= '9')
    return s.what[4] - '0';
  return -1;
}
bool is_gate(const Step& s) { return gate_number(s) >= 0; }
bool is_state_wait(const Step& s) {
  return s.what == "race" || s.what == "over" || s.what == "menu" || s.what == "viewer" ||
         s.what.rfind("frames:", 0) == 0;
}
bool is_hold(const Step& s) {
  return is_gate(s) || is_page_wait(s) || is_state_wait(s) || s.what == "box";
}

// Whether the gate `s` names is open; once open it stays so.
bool gate_open(const Step& s) {
  static bool open[10] = {};
  const int which = gate_number(s);
  const char* path = std::getenv("RVA2_TEST_GATE");
  if (!open[which] && path)
    open[which] =
        access((std::string(path) + (which ? std::to_string(which) : "")).c_str(), F_OK) == 0;
  return open[which];
}

using PageName = const char* (*)();

int first_object(dl_phdr_info* info, size_t, void* base) {
  *static_cast<ElfW(Addr)*>(base) = info->dlpi_addr;
  return 1;  // the program itself comes first
}

// The address of the program's own function (or, with `type` STT_OBJECT,
// variable) `name`: the program exports none of them, so it is looked up in
// the symbol table of its file and moved by where the program was loaded. 0
// when it is not there.
uintptr_t program_function(const char* name, unsigned type = STT_FUNC) {
  uintptr_t found = 0;
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  void* map = fstat(fd, &st) == 0 && st.st_size > 0
                  ? mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                  : MAP_FAILED;
  close(fd);
  if (map == MAP_FAILED) return 0;
  const auto* bytes = static_cast<const unsigned char*>(map);
  const size_t size = size_t(st.st_size);
  const auto* eh = static_cast<const ElfW(Ehdr)*>(map);
  auto fits = [&](uint64_t offset, uint64_t length) {
    return offset <= size && length <= size - offset;
  };
  if (size >= sizeof(ElfW(Ehdr)) && std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 &&
      eh->e_shentsize == sizeof(ElfW(Shdr)) &&
      fits(eh->e_shoff, uint64_t(eh->e_shnum) * sizeof(ElfW(Shdr)))) {
    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(bytes + eh->e_shoff);
    for (unsigned i = 0; i < eh->e_shnum && !found; ++i) {
      const ElfW(Shdr)& symtab = sections[i];
      if (symtab.sh_type != SHT_SYMTAB || symtab.sh_link >= eh->e_shnum ||
          !fits(symtab.sh_offset, symtab.sh_size))
        continue;
      const ElfW(Shdr)& strtab = sections[symtab.sh_link];
      if (!fits(strtab.sh_offset, strtab.sh_size)) continue;
      const auto* syms = reinterpret_cast<const ElfW(Sym)*>(bytes + symtab.sh_offset);
      const char* names = reinterpret_cast<const char*>(bytes + strtab.sh_offset);
      for (size_t k = 0; k < symtab.sh_size / sizeof(ElfW(Sym)); ++k) {
        const ElfW(Sym)& sym = syms[k];
        if (ELF64_ST_TYPE(sym.st_info) != type || sym.st_value == 0 ||
            sym.st_name >= strtab.sh_size ||
            strnlen(names + sym.st_name, strtab.sh_size - sym.st_name) != std::strlen(name) ||
            std::strcmp(names + sym.st_name, name) != 0)
          continue;
        ElfW(Addr) base = 0;
        dl_iterate_phdr(first_object, &base);
        found = uintptr_t(base + sym.st_value);
        break;
      }
    }
  }
  munmap(map, size);
  return found;
}

// The program's function of the mangled name, or null.
template <typename Function>
Function program_call(const char* mangled) {
  void* exported = dlsym(RTLD_DEFAULT, mangled);
  return exported ? reinterpret_cast<Function>(exported)
                  : reinterpret_cast<Function>(program_function(mangled));
}

// The page the shell shows ("" before the shell has one), or null when the
// program has no shell to ask.
const char* current_page() {
  static const PageName page_name = program_call<PageName>("_Z25qsshell_current_page_namev");
  return page_name ? page_name() : nullptr;
}

// Whether the shell shows a message box (false without a shell to ask), and
// its text, read from the shell's store as the box's page reads it.
struct Store;
bool box_up() {
  using Up = bool (*)();
  static const Up up = program_call<Up>("_Z22qsshell_message_box_upv");
  return up && up();
}
std::string box_text() {
  using ShellStore = Store* (*)();
  using Push = void (*)(Store*, const char*);
  using Get = const char* (*)(Store*, const char*, const char*);
  using Pop = void (*)(Store*);
  static const ShellStore shell_store = program_call<ShellStore>("_Z13qsshell_storev");
  static const Push push = program_call<Push>("_Z18store_push_sectionP5StorePKc");
  static const Get get = program_call<Get>("_Z16store_get_stringP5StorePKcS2_");
  static const Pop pop = program_call<Pop>("_Z17store_pop_sectionP5Store");
  Store* store = shell_store && push && get && pop ? shell_store() : nullptr;
  if (!store) return "";
  push(store, "message box");
  const char* text = get(store, "message text", "");
  std::string out = text ? text : "";
  pop(store);
  return out;
}

// The frames the shell has drawn since it last started (0 without a shell).
int shell_frames() {
  using Count = int (*)();
  static const Count count = program_call<Count>("_Z19qsshell_frame_countv");
  return count ? count() : 0;
}

void say_clock() {
  timespec wall{}, cpu{};
  clock_gettime(CLOCK_MONOTONIC, &wall);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  using Count = unsigned (*)();
  static const Count frames = program_call<Count>("_Z18D3D8_GetFrameCountv");
  std::fprintf(stderr, "key script: clock %.3f cpu %.3f frames %u\n",
               double(wall.tv_sec) + double(wall.tv_nsec) * 1e-9,
               double(cpu.tv_sec) + double(cpu.tv_nsec) * 1e-9, frames ? frames() : 0u);
}

void say() {
  const char* page = current_page();
  std::fprintf(stderr, "key script: on %s\n", page ? page : "");
}

void say_float(const std::string& what) {
  using ShellStore = Store* (*)();
  using Push = void (*)(Store*, const char*);
  using Get = float (*)(Store*, const char*, float);
  using Pop = void (*)(Store*);
  static const ShellStore shell_store = program_call<ShellStore>("_Z13qsshell_storev");
  static const Push push = program_call<Push>("_Z18store_push_sectionP5StorePKc");
  static const Get get = program_call<Get>("_Z15store_get_floatP5StorePKcf");
  static const Pop pop = program_call<Pop>("_Z17store_pop_sectionP5Store");
  std::string names = what;
  for (char& c : names)
    if (c == '_') c = ' ';
  const size_t colon = names.find(':');
  Store* store = shell_store && push && get && pop ? shell_store() : nullptr;
  if (!store || colon == std::string::npos) return;
  const std::string section = names.substr(0, colon), key = names.substr(colon + 1);
  push(store, section.c_str());
  const float value = get(store, key.c_str(), -1.0f);
  pop(store);
  std::fprintf(stderr, "key script: %s/%s = %g\n", section.c_str(), key.c_str(), double(value));
}

// SECTION:KEY with '_' for blanks, split at the colon; false without one.
bool store_names(const std::string& what, std::string* section, std::string* key) {
  std::string names = what;
  for (char& c : names)
    if (c == '_') c = ' ';
  const size_t colon = names.find(':');
  if (colon == std::string::npos) return false;
  *section = names.substr(0, colon);
  *key = names.substr(colon + 1);
  return true;
}

void say_text(const std::string& what) {
  using ShellStore = Store* (*)();
  using Push = void (*)(Store*, const char*);
  using Get = const char* (*)(Store*, const char*, const char*);
  using Pop = void (*)(Store*);
  static const ShellStore shell_store = program_call<ShellStore>("_Z13qsshell_storev");
  static const Push push = program_call<Push>("_Z18store_push_sectionP5StorePKc");
  static const Get get = program_call<Get>("_Z16store_get_stringP5StorePKcS2_");
  static const Pop pop = program_call<Pop>("_Z17store_pop_sectionP5Store");
  std::string section, key;
  Store* store = shell_store && push && get && pop ? shell_store() : nullptr;
  if (!store || !store_names(what, &section, &key)) return;
  push(store, section.c_str());
  const char* value = get(store, key.c_str(), "");
  const std::string text = value ? value : "";
  pop(store);
  std::fprintf(stderr, "key script: %s/%s = \"%s\"\n", section.c_str(), key.c_str(), text.c_str());
}

void say_list(const std::string& what) {
  using ShellStore = Store* (*)();
  using Push = void (*)(Store*, const char*);
  using Get = const char* const* (*)(Store*, const char*, int*, const char* const*);
  using Pop = void (*)(Store*);
  static const ShellStore shell_store = program_call<ShellStore>("_Z13qsshell_storev");
  static const Push push = program_call<Push>("_Z18store_push_sectionP5StorePKc");
  static const Get get = program_call<Get>("_Z22store_get_string_arrayP5StorePKcPiPKS2_");
  static const Pop pop = program_call<Pop>("_Z17store_pop_sectionP5Store");
  std::string section, key;
  Store* store = shell_store && push && get && pop ? shell_store() : nullptr;
  if (!store || !store_names(what, &section, &key)) return;
  push(store, section.c_str());
  int count = 0;
  const char* const* rows = get(store, key.c_str(), &count, nullptr);
  std::string text;
  for (int i = 0; rows && i < count; ++i)
    text += std::string(i ? ", " : "") + "\"" + (rows[i] ? rows[i] : "") + "\"";
  pop(store);
  std::fprintf(stderr, "key script: %s/%s = [%s]\n", section.c_str(), key.c_str(), text.c_str());
}

// The program's own reading of its window's drawable and of the driver's
// screen, the size every layout of a frame is made for.
struct Window;
void say_size() {
  using Main = Window* (*)();
  using Drawable = bool (*)(Window*, int*, int*);
  using Screen = void (*)(int*, int*);
  static const Main main_window = program_call<Main>("_ZN4plat11window_mainEv");
  static const Drawable drawable =
      program_call<Drawable>("_ZN4plat20window_drawable_sizeEPNS_6WindowEPiS2_");
  static const Screen screen = program_call<Screen>("_Z18D3D8_GetScreenSizePiS_");
  int ww = 0, wh = 0, sw = 0, sh = 0;
  if (main_window && drawable) drawable(main_window(), &ww, &wh);
  if (screen) screen(&sw, &sh);
  std::fprintf(stderr, "key script: window %dx%d screen %dx%d\n", ww, wh, sw, sh);
}

void drive() {
  using Flag = int (*)();
  using SetSource = void (*)(int, int, int);
  static const Flag running = program_call<Flag>("_Z21race_event_is_runningv");
  static const SetSource set_source = program_call<SetSource>("_Z22car_set_control_sourceiii");
  static const int* player = [] {
    void* exported = dlsym(RTLD_DEFAULT, "car_player");
    return static_cast<const int*>(
        exported ? exported : reinterpret_cast<void*>(program_function("car_player", STT_OBJECT)));
  }();
  constexpr int kControlComputer = 3, kMotionSimulated = 0;  // the race's own numbers
  if (!running || !set_source || !player) {
    std::fprintf(stderr, "key script: no player's car to hand over\n");
    g_drive = false;
    return;
  }
  if (running() && *player >= 0) set_source(*player, kControlComputer, kMotionSimulated);
}

uint64_t seconds_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec);
}

// Whether the page wait `s` still holds the count; past its bound it stops
// the script.
bool page_holds(const Step& s, bool* stopped) {
  static long waiting_at = -1;
  static uint64_t since = 0;
  const std::string want = s.what.substr(sizeof kPagePrefix - 1);
  const char* page = current_page();
  for (size_t from = 0; page && from <= want.size();) {
    size_t bar = want.find('|', from);
    if (bar == std::string::npos) bar = want.size();
    if (strcasecmp(page, want.substr(from, bar - from).c_str()) == 0) return false;
    from = bar + 1;
  }
  if (waiting_at != s.at) {
    waiting_at = s.at;
    since = seconds_now();
  }
  if (page && seconds_now() - since < uint64_t(kPageWaitSeconds)) return true;
  if (page)
    std::fprintf(stderr, "key script: page %s not shown within %d s (the shell shows \"%s\")\n",
                 want.c_str(), kPageWaitSeconds, page);
  else
    std::fprintf(stderr, "key script: the program has no shell page to wait for\n");
  *stopped = true;
  return false;
}

// Whether the box wait `s` still holds the count; once the box is up it
// writes what the box says, and past its bound it stops the script.
bool box_holds(const Step& s, bool* stopped) {
  static long waiting_at = -1;
  static uint64_t since = 0;
  static long told_at = -1;
  if (box_up()) {
    const char* page = current_page();
    if (told_at != s.at)
      std::fprintf(stderr, "key script: box \"%s\" on %s\n", box_text().c_str(), page ? page : "");
    told_at = s.at;
    return false;
  }
  if (waiting_at != s.at) {
    waiting_at = s.at;
    since = seconds_now();
  }
  if (seconds_now() - since < uint64_t(kPageWaitSeconds)) return true;
  std::fprintf(stderr, "key script: no message box within %d s\n", kPageWaitSeconds);
  *stopped = true;
  return false;
}

// Whether the race wait or escape-menu wait `s` still holds the count; past
// its bound it stops the script.
bool state_holds(const Step& s, bool* stopped) {
  using Flag = int (*)();
  static const Flag running = program_call<Flag>("_Z21race_event_is_runningv");
  static const Flag menu_open = program_call<Flag>("_Z19escape_menu_is_openv");
  static long waiting_at = -1;
  static uint64_t since = 0;
  static const Flag frame_count = program_call<Flag>("_Z19qsshell_frame_countv");
  static const Flag viewer = program_call<Flag>("_Z21replay_viewer_runningv");
  const bool frames = s.what.rfind("frames:", 0) == 0, over = s.what == "over";
  const Flag flag = frames                     ? frame_count
                    : s.what == "race" || over ? running
                    : s.what == "viewer"       ? viewer
                                               : menu_open;
  if (flag && (frames ? flag() >= std::atoi(s.what.c_str() + 7) : (flag() != 0) != over))
    return false;
  if (waiting_at != s.at) {
    waiting_at = s.at;
    since = seconds_now();
  }
  const int bound = over ? kRaceWaitSeconds : kPageWaitSeconds;
  if (flag && seconds_now() - since < uint64_t(bound)) return true;
  std::fprintf(stderr, "key script: %s not reached within %d s\n", s.what.c_str(), bound);
  *stopped = true;
  return false;
}

// "computer": the game's own car is handed to the computer driver, as the
// race roads hand the player's car over at the green flag (control source
// 3, simulated); it says so on standard error. In a network race the
// game's own green flag gives the car to the player: the handover waits for
// it (the other game's flag, which the step may follow, can come a few
// frames sooner), at most as long as a page.
bool g_computer_pending = false;
void hand_to_computer() {
  using Id = int (*)();
  using Flag = int (*)();
  using Source = void (*)(int, int, int);
  static const Id own = program_call<Id>("_Z11GetClientIDv");
  static const Source source = program_call<Source>("_Z22car_set_control_sourceiii");
  static const Flag in_race = program_call<Flag>("_Z11nre_in_racev");
  static const Flag green = program_call<Flag>("_Z14nre_green_flagv");
  static const Flag current = program_call<Flag>("_Z17nre_current_framev");
  static uint64_t since = 0;
  g_computer_pending = false;
  if (!own || !source) {
    std::fprintf(stderr, "key script: no car to hand to the computer\n");
    return;
  }
  if (in_race && green && in_race() && !green()) {
    if (since == 0) since = seconds_now();
    if (seconds_now() - since < uint64_t(kPageWaitSeconds)) {
      g_computer_pending = true;
      return;
    }
    std::fprintf(stderr, "key script: no green flag within %d s\n", kPageWaitSeconds);
  }
  since = 0;
  source(own(), 3, 0);
  std::fprintf(stderr, "key script: car %d handed to the computer at frame %d\n", own(),
               current ? current() : -1);
}

// The own car's place in the frames computed since the last poll.
void record_own_path() {
  static const char* file = std::getenv("RVA2_TEST_PATH");
  if (!file) return;
  using Flag = int (*)();
  using Get = PhysicsFrame* (*)(int);
  static const Flag in_race = program_call<Flag>("_Z11nre_in_racev");
  static const Flag green = program_call<Flag>("_Z14nre_green_flagv");
  static const Flag current = program_call<Flag>("_Z17nre_current_framev");
  static const Flag own = program_call<Flag>("_Z11GetClientIDv");
  static const Get get = program_call<Get>("_Z13framering_geti");
  static FILE* out = nullptr;
  static int last = -1;
  if (!in_race || !green || !current || !own || !get || !in_race() || !green()) return;
  const int now = current(), me = own();
  if (me < 0 || me >= kCarSlots) return;
  if (!out) out = std::fopen(file, "w");
  if (!out) return;
  for (int f = std::max(last + 1, now - kFrameRingMaxBatch); f <= now; ++f)
    if (const PhysicsFrame* p = get(f); p && p->frame_number == f)
      std::fprintf(out, "%d %.3f %.3f %.3f\n", f, double(p->cars[me].position.x),
                   double(p->cars[me].position.y), double(p->cars[me].position.z));
  last = std::max(last, now);
  std::fflush(out);
}

}  // namespace

extern "C" int SDL_PollEvent(SDL_Event* event) {
  using Poll = int (*)(SDL_Event*);
  static const Poll real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "SDL_PollEvent"));
  static const std::vector<Step> steps = parse(std::getenv("RVA2_TEST_KEYS"));
  static long empty_polls = 0, all_polls = 0;
  static bool stopped = false;
  const int got = real(event);
  // Keys and buttons come up on their own count, which no hold stops.
  if (got == 0) release_due(++all_polls);
  if (got == 0) record_own_path();
  if (got == 0 && g_drive) drive();
  if (got == 0 && g_computer_pending) hand_to_computer();
  if (got == 0 && !stopped) {
    for (const Step& s : steps) {
      if (s.at != empty_polls || !is_hold(s)) continue;
      const bool holds = is_gate(s)         ? !gate_open(s)
                         : s.what == "box"  ? box_holds(s, &stopped)
                         : is_state_wait(s) ? state_holds(s, &stopped)
                                            : page_holds(s, &stopped);
      if (stopped || holds) return got;
    }
    ++empty_polls;
    for (const Step& s : steps)
      if (s.at == empty_polls && !is_hold(s)) {
        if (s.what == "computer")
          hand_to_computer();
        else
          send(s.what, all_polls);
      }
  }
  return got;
}
