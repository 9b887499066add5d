// Test support, preloaded into the real game (LD_PRELOAD): a player's keys,
// put into SDL's event queue as the keyboard would put them. The script
// counts the game's empty event polls (each pump of its loop ends with one),
// not time, so it plays the same on a busy machine.
//
// RVA2_TEST_KEYS holds the steps, blank-separated: "N:WHAT" sends WHAT at
// the N-th empty poll, "N+S*K:WHAT" sends it K times, S polls apart. WHAT is
// one typed character, or "escape", "return", "down" or "f12" (a press and
// a release), or "+up": the Up key pressed and held from then on.
// "N:gate" holds the count at N until the file RVA2_TEST_GATE names exists:
// the test makes it once what the game waits for in real time (a server, a
// connection) has happened, and the steps after it count from there.
// "N:gate2" holds the count at N the same way until the file named
// RVA2_TEST_GATE with a "2" after it exists (a second wait: a race that
// has begun).
#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
    char what[16] = "";
    if (std::sscanf(item.c_str(), "%ld+%ld*%ld:%15s", &at, &step, &count, what) != 4 &&
        std::sscanf(item.c_str(), "%ld:%15s", &at, what) != 2)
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

bool is_gate(const std::string& what) { return what == "gate" || what == "gate2"; }

// The gates: the poll each holds the count at, and whether it is open.
struct Gate {
  long at;
  std::string path;
  bool open = false;
};
std::vector<Gate> gates(const std::vector<Step>& steps) {
  std::vector<Gate> out;
  const char* path = std::getenv("RVA2_TEST_GATE");
  for (const Step& s : steps)
    if (is_gate(s.what) && path)
      out.push_back({s.at, std::string(path) + (s.what == "gate2" ? "2" : "")});
  return out;
}

bool held(std::vector<Gate>& all, long poll) {
  for (Gate& g : all)
    if (g.at == poll && !g.open) {
      g.open = access(g.path.c_str(), F_OK) == 0;
      if (!g.open) return true;
    }
  return false;
}

}  // namespace

extern "C" int SDL_PollEvent(SDL_Event* event) {
  using Poll = int (*)(SDL_Event*);
  static const Poll real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "SDL_PollEvent"));
  static const std::vector<Step> steps = parse(std::getenv("RVA2_TEST_KEYS"));
  static std::vector<Gate> all = gates(steps);
  static long empty_polls = 0;
  const int got = real(event);
  if (got == 0) {
    if (held(all, empty_polls)) return got;
    ++empty_polls;
    for (const Step& s : steps)
      if (s.at == empty_polls && !is_gate(s.what)) send(s.what);
  }
  return got;
}
