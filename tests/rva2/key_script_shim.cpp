// Test support, preloaded into the real game (LD_PRELOAD): a player's keys,
// put into SDL's event queue as the keyboard would put them. The script
// counts the game's empty event polls (each pump of its loop ends with one),
// not time, so it plays the same on a busy machine.
//
// RVA2_TEST_KEYS holds the steps, blank-separated: "N:WHAT" sends WHAT at
// the N-th empty poll, "N+S*K:WHAT" sends it K times, S polls apart. WHAT is
// one typed character, or "escape", "return", "down" or "f12" (a press and
// a release), or "+up": the Up key pressed and held from then on.
// Two steps hold the count at N until something has happened, and the steps
// after them count from there:
// "N:page:NAME" until the shell's current page is NAME (read from the
// game's own qsshell_current_page_name()), at most two minutes: past that
// the script says so on standard error and sends nothing more;
// "N:gate" until the file RVA2_TEST_GATE names exists: the test makes it once
// what the game waits for in real time (a server, a connection) has happened;
// "N:gate2" the same until that file's name with a "2" after it exists (a
// second wait: a race that has begun);
// "N:box" until the shell shows a message box, at most two minutes like a
// page; then it writes the box's text and the page under it on standard
// error: key script: box "TEXT" on PAGE.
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

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kPageWaitSeconds = 120;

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

void key_event(SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = SDL_GetKeyFromScancode(code);
  SDL_PushEvent(&e);
}

void key(SDL_Scancode code) {
  key_event(code, true);
  key_event(code, false);
}

void send(const std::string& what) {
  if (what == "escape") return key(SDL_SCANCODE_ESCAPE);
  if (what == "return") return key(SDL_SCANCODE_RETURN);
  if (what == "down") return key(SDL_SCANCODE_DOWN);
  if (what == "+up") return key_event(SDL_SCANCODE_UP, true);
  if (what == "f12") return key(SDL_SCANCODE_F12);
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%c", what[0]);
  SDL_PushEvent(&e);
}

constexpr const char kPagePrefix[] = "page:";

bool is_page_wait(const Step& s) { return s.what.rfind(kPagePrefix, 0) == 0; }
bool is_gate(const Step& s) { return s.what == "gate" || s.what == "gate2"; }
bool is_hold(const Step& s) { return is_gate(s) || is_page_wait(s) || s.what == "box"; }

// Whether the gate `s` names is open; once open it stays so.
bool gate_open(const Step& s) {
  static bool open[2] = {false, false};
  const int which = s.what == "gate2" ? 1 : 0;
  const char* path = std::getenv("RVA2_TEST_GATE");
  if (!open[which] && path)
    open[which] = access((std::string(path) + (which ? "2" : "")).c_str(), F_OK) == 0;
  return open[which];
}

using PageName = const char* (*)();

int first_object(dl_phdr_info* info, size_t, void* base) {
  *static_cast<ElfW(Addr)*>(base) = info->dlpi_addr;
  return 1;  // the program itself comes first
}

// The address of the program's own function `name`: the program exports
// none of its functions, so it is looked up in the symbol table of its file
// and moved by where the program was loaded. 0 when it is not there.
uintptr_t program_function(const char* name) {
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
        if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 ||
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
  if (page && strcasecmp(page, want.c_str()) == 0) return false;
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

}  // namespace

extern "C" int SDL_PollEvent(SDL_Event* event) {
  using Poll = int (*)(SDL_Event*);
  static const Poll real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "SDL_PollEvent"));
  static const std::vector<Step> steps = parse(std::getenv("RVA2_TEST_KEYS"));
  static long empty_polls = 0;
  static bool stopped = false;
  const int got = real(event);
  if (got == 0 && !stopped) {
    for (const Step& s : steps) {
      if (s.at != empty_polls || !is_hold(s)) continue;
      const bool holds = is_gate(s)        ? !gate_open(s)
                         : s.what == "box" ? box_holds(s, &stopped)
                                           : page_holds(s, &stopped);
      if (stopped || holds) return got;
    }
    ++empty_polls;
    for (const Step& s : steps)
      if (s.at == empty_polls && !is_hold(s)) send(s.what);
  }
  return got;
}
