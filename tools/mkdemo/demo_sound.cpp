// The demo's sounds: synthesised ".its" samples for the start-up sounds,
// engines (looping tones whose pitch the game raises with the rpm), crashes,
// crowd, announcer lines and music pairs, and the surface-sound parameters.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "Sound/its_writer.h"
#include "tools/mkdemo/demo.h"

namespace {

// Samples per second behind each length and pitch below. The generators don't store it in the
// ItsSample, so it has to agree with the rate the sample carries.
constexpr uint32_t kRate = 22050;

// Shared by all bursts and never reseeded: the fixed start makes each run give the same bytes, but
// adding, removing or reordering a burst changes the noise of those after it.
uint32_t g_noise = 12345;
float noise() {
  g_noise = g_noise * 1664525u + 1013904223u;
  // Takes the upper 16 bits, since the low bits of such a generator repeat quickly; the result
  // runs from -1 to just under 1.
  return float(int32_t(g_noise >> 16) - 32768) / 32768.0f;
}

int8_t to8(float v) { return int8_t(std::lround(std::fmax(-1.0f, std::fmin(1.0f, v)) * 120.0f)); }

// Paths are relative to data\sfx\.
void add(DemoContext& ctx, const std::string& path, const ItsSample& s) {
  const std::vector<uint8_t> bytes = its_write(s);
  demo_add_sound(ctx, ("data\\sfx\\" + path).c_str(), bytes.data(), bytes.size());
}

// A looping tone of whole cycles: a buzz of a fundamental and two harmonics.
ItsSample engine_tone(float hz) {
  ItsSample s;
  const int cycles = 40;
  // The length is rounded to whole samples and the phase below runs over i / n, not hz, so exactly
  // 40 cycles fit and the loop joins without a click. At 55 Hz, 882000 / 55 gives 16036 samples.
  const int n = int(std::lround(cycles * kRate / hz));
  for (int i = 0; i < n; ++i) {
    const float t = 2 * std::numbers::pi_v<float> * float(cycles) * float(i) / float(n);
    s.data8.push_back(to8(0.5f * std::sin(t) + 0.25f * std::sin(2 * t) + 0.15f * std::sin(3 * t)));
  }
  s.looping = true;
  s.loop_end = uint32_t(n);
  return s;
}

// Noise shaped by a decay; looping noise when the decay is 0.
ItsSample burst(float seconds, float decay, float level, bool looping) {
  ItsSample s;
  const int n = int(seconds * kRate);
  float low = 0;
  for (int i = 0; i < n; ++i) {
    // A one-pole low-pass that dulls the hiss; the weights sum to 1, so low stays within the
    // noise's range.
    low = 0.7f * low + 0.3f * noise();
    // The decay is per second: 6 over 0.6 s ends at exp(-3.6), about 3% of the level.
    const float envelope = decay > 0 ? std::exp(-decay * float(i) / kRate) : 1.0f;
    s.data8.push_back(to8(low * level * envelope));
  }
  s.looping = looping;
  s.loop_end = looping ? uint32_t(n) : 0;
  return s;
}

// A short falling chirp, for the announcer's lines.
ItsSample chirp(float hz) {
  ItsSample s;
  const int n = int(0.6f * kRate);
  float phase = 0;
  for (int i = 0; i < n; ++i) {
    // The phase is summed step by step because the pitch changes on the way, falling to about 60%
    // of hz: 880 ends near 528.
    phase += 2 * std::numbers::pi_v<float> * hz * (1.0f - 0.4f * float(i) / float(n)) / kRate;
    // The half-sine envelope starts at zero and returns close to it, so the one-shot doesn't
    // click.
    s.data8.push_back(
        to8(0.6f * std::sin(phase) * std::sin(std::numbers::pi_v<float> * float(i) / float(n))));
  }
  return s;
}

// A looping chord, one half of a stereo pair (the two halves a fifth apart).
ItsSample music(float hz, float seconds) {
  ItsSample s;
  const int n = int(seconds * kRate);
  for (int i = 0; i < n; ++i) {
    const float t = 2 * std::numbers::pi_v<float> * float(i) / kRate;
    // The loop joins smoothly when both tones complete whole cycles: 220 Hz over 2 s gives 440 and
    // 550.
    s.data8.push_back(to8(0.3f * std::sin(hz * t) + 0.2f * std::sin(hz * 1.25f * t)));
  }
  s.looping = true;
  s.loop_end = uint32_t(n);
  return s;
}

}  // namespace

void demo_write_sound(DemoContext& ctx) {
  char name[64];
  for (int i = 0; i < 7; ++i) {
    std::snprintf(name, sizeof name, "surfaces\\8bsurf%d.its", i);
    add(ctx, name, burst(0.5f, 0, 0.5f + 0.05f * float(i), true));
  }
  add(ctx, "surfaces\\8broll0.its", burst(0.5f, 0, 0.3f, true));
  add(ctx, "misc\\susp.its", burst(0.3f, 0, 0.4f, true));
  add(ctx, "crowds\\mcrowd1.its", burst(1.0f, 0, 0.6f, true));
  add(ctx, "music\\interfaceL.its", music(220, 2));
  add(ctx, "music\\interfaceR.its", music(330, 2));
  add(ctx, "music\\eorL.its", music(262, 2));
  add(ctx, "music\\eorR.its", music(392, 2));
  for (int n = 0; n < 2; ++n) {
    std::snprintf(name, sizeof name, "music\\win%dL.its", n);
    add(ctx, name, music(294 + 30 * float(n), 2));
    std::snprintf(name, sizeof name, "music\\win%dR.its", n);
    add(ctx, name, music(440 + 45 * float(n), 2));
  }
  for (int i = 0; i < 6; ++i) {
    std::snprintf(name, sizeof name, "surfaces\\8bsurfcrash%d.its", i);
    add(ctx, name, burst(0.6f, 6, 0.9f, false));
  }
  for (int i = 0; i < 7; ++i) {
    std::snprintf(name, sizeof name, "crashes\\8bcrash%d.its", i);
    // Higher numbers die away faster, from decay 4 to 10.
    add(ctx, name, burst(0.8f, 4 + float(i), 1.0f, false));
  }
  for (int i = 0; i < 7; ++i) {
    std::snprintf(name, sizeof name, "Cars\\pop%d.its", i);
    add(ctx, name, burst(0.08f, 40, 1.0f, false));
  }
  add(ctx, "Cars\\crackle.its", burst(0.4f, 8, 0.6f, false));
  const char* classes[3] = {"ps", "lm", "mod"};
  for (int c = 0; c < 3; ++c)
    for (int n = 1; n <= 3; ++n) {
      std::snprintf(name, sizeof name, "cars\\%s_%d.its", classes[c], n);
      // n multiplies the pitch and each class raises it by a tenth of the base: ps gets 55, 110
      // and 165 Hz, mod 66, 132 and 198.
      add(ctx, name, engine_tone(55.0f * float(n) * (1.0f + 0.1f * float(c))));
    }
  add(ctx, "misc\\money.its", burst(0.2f, 0, 0.3f, true));
  add(ctx, "misc\\money2.its", chirp(880));
  // The menus' button press.
  const std::vector<uint8_t> click = its_write(chirp(1400));
  // Stored directly because add would put it under data\sfx\.
  demo_add_data(ctx, "data\\shell\\sounds\\click.its", click.data(), click.size());
  // These strings become folder names, so their spelling is part of the path.
  const char* events[] = {
      "green flag",         "qualify warmup", "white flag",     "qualify white",
      "yellow flag",        "half way",       "victory lap",    "wrong way",
      "illegal lap",        "wreck",          "crash",          "crash small",
      "crash upside down",  "damage high",    "damage med",     "qualify checkered",
      "heat end",           "heat bad",       "checkered flag", "checkered flag close",
      "checkered flag bad", "lap record"};
  // Rises 15 Hz per event, from 300 to 615, so the array's order sets each event's pitch.
  float hz = 300;
  for (const char* e : events) {
    add(ctx, std::string("Announcer\\") + e + "\\0.its", chirp(hz));
    add(ctx, std::string("Announcer\\") + e + "\\1.its", chirp(hz * 1.2f));
    add(ctx, std::string("Announcer\\") + e + "\\r0.its", chirp(hz * 1.5f));
    hz += 15;
  }
  demo_add_data(
      ctx, "data\\graphs\\surfsnd.txt",
      demo_crlf("slide volume: 0.003\nslide pitch: 0.001\nroll volume: 0.5\nroll pitch: 0.2\n"
                "suspension: 7.5\ncrash: 0.35\ncrowd: 60\n"));
}
