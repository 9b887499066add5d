/*
 * Routes volume calls for mixer devices through a table of four function pointers, of which there
 * are two: one drives the real output, the other works on a table in memory. The host table keeps
 * three clamped volumes, pushes each change to the audio output or the CD-ROM backend, and then
 * saves all three to a text file if a path is set. The fake table reads and writes the devices
 * given to mixer_line_fake_set_devices and touches no hardware. Callers fetch the current table
 * from mixer_line_backend, which falls back to the host when none was chosen.
 */
#include "platform/mixer_line.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/audio.h"
#include "platform/cdrom.h"

namespace plat {

namespace {

// Null stands for the host backend.
std::atomic<const MixerLineBackend*> g_backend{nullptr};

// The host device's three lines, and the file that keeps them ("" none).
uint32_t g_host[3] = {65535, 65535, 65535};
// Doubles as the switch for saving: while it is empty, save_host does nothing.
std::string g_host_file;

// "compact disc N", "wave out N", "speakers N", one a line.
constexpr const char* kLineNames[3] = {"compact disc", "wave out", "speakers"};

void save_host() {
  if (g_host_file.empty()) return;
  const std::string temporary = g_host_file + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "w");
  if (!f) return;
  bool ok = true;
  for (int line = 0; line < 3; ++line)
    ok &= std::fprintf(f, "%s %u\n", kLineNames[line], unsigned(g_host[line])) > 0;
  // Buffered text may reach the disk only here, so a full disk can first show up as a failed
  // close. The old file is replaced only if every step worked.
  ok &= std::fclose(f) == 0;
  if (ok)
    std::rename(temporary.c_str(), g_host_file.c_str());
  else
    std::remove(temporary.c_str());
}

void apply_host_gain() {
  // Wave-out x speakers, as 0..65536 for the output.
  const uint64_t product =
      uint64_t(g_host[int(MixerLine::WaveOut)]) * g_host[int(MixerLine::Speakers)];
  // With wave out at 65535 and speakers at 32767 the gain is 32767. The product stays below 2^48,
  // so 64 bits hold it.
  audio_set_output_gain(uint32_t(product * 65536 / (65535ull * 65535ull)));
}

int host_count() { return 1; }
// Every line of device 0 has one control, so the only valid control index is 0.
int host_controls(int device, MixerLine) { return device == 0 ? 1 : -1; }
bool host_set(int device, MixerLine line, int control, uint32_t volume) {
  if (device != 0 || control != 0) return false;
  g_host[int(line)] = volume > 65535 ? 65535 : volume;
  // The disc volume goes straight to the drives; the speakers volume does not scale it.
  if (line == MixerLine::CompactDisc)
    cdrom_backend()->set_volume(g_host[int(line)]);
  else
    apply_host_gain();
  save_host();
  return true;
}
bool host_get(int device, MixerLine line, int control, uint32_t* volume) {
  if (device != 0 || control != 0) return false;
  *volume = g_host[int(line)];
  return true;
}

const MixerLineBackend kHost = {host_count, host_controls, host_set, host_get};

struct FakeDevice {
  int controls[3];
  std::vector<uint32_t> values[3];
};
std::vector<FakeDevice> g_fake;

int fake_count() { return int(g_fake.size()); }
int fake_controls(int device, MixerLine line) {
  if (device < 0 || device >= int(g_fake.size())) return -1;
  return g_fake[size_t(device)].controls[int(line)];
}
uint32_t* fake_value(int device, MixerLine line, int control) {
  // A bad device or an absent line counts as -1 controls, so this one comparison rejects them for
  // any control from 0 up. The pointer returned is good until the device table is replaced.
  if (fake_controls(device, line) <= control || control < 0) return nullptr;
  return &g_fake[size_t(device)].values[int(line)][size_t(control)];
}
bool fake_set(int device, MixerLine line, int control, uint32_t volume) {
  uint32_t* v = fake_value(device, line, control);
  if (!v) return false;
  *v = volume;
  return true;
}
bool fake_get(int device, MixerLine line, int control, uint32_t* volume) {
  uint32_t* v = fake_value(device, line, control);
  if (!v) return false;
  *volume = *v;
  return true;
}

const MixerLineBackend kFake = {fake_count, fake_controls, fake_set, fake_get};

}  // namespace

const MixerLineBackend* mixer_line_host_backend() { return &kHost; }

void mixer_line_host_test_reset() {
  // The variables are set directly instead of through host_set, so neither the file, the output
  // gain nor the drives are touched.
  g_host_file.clear();
  for (uint32_t& v : g_host) v = 65535;
}

void mixer_line_host_keep_in(const std::string& path) {
  g_host_file = path;
  if (path.empty()) return;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return;
  char text[64];
  while (std::fgets(text, sizeof text, f)) {
    for (int line = 0; line < 3; ++line) {
      const size_t n = std::strlen(kLineNames[line]);
      // The space must follow the name at once; names that do not match are skipped, so unknown
      // lines do no harm.
      if (std::strncmp(text, kLineNames[line], n) != 0 || text[n] != ' ') continue;
      char* end = nullptr;
      const unsigned long v = std::strtoul(text + n + 1, &end, 10);
      // No digits after the name: the volume keeps its value. A line such as "speakers 70000" is
      // read and clamped to 65535.
      if (end == text + n + 1) continue;
      g_host[line] = v > 65535 ? 65535 : uint32_t(v);
    }
  }
  std::fclose(f);
  // Loading only fills the variables, so the levels still have to be pushed to the output and the
  // drives.
  apply_host_gain();
  cdrom_backend()->set_volume(g_host[int(MixerLine::CompactDisc)]);
}
const MixerLineBackend* mixer_line_fake_backend() { return &kFake; }
void mixer_line_set_backend(const MixerLineBackend* backend) { g_backend.store(backend); }
const MixerLineBackend* mixer_line_backend() {
  // Loaded once, so the test and the returned pointer agree even if the backend is switched in
  // between.
  const MixerLineBackend* b = g_backend.load();
  return b ? b : &kHost;
}

void mixer_line_fake_set_devices(const std::vector<MixerLineFakeDevice>& devices) {
  g_fake.clear();
  for (const MixerLineFakeDevice& d : devices) {
    FakeDevice f{};
    for (int line = 0; line < 3; ++line) {
      f.controls[line] = d.controls[line];
      // A count of -1 cast to size_t would be enormous, so absent lines keep an empty list.
      if (d.controls[line] > 0) f.values[line].assign(size_t(d.controls[line]), d.initial);
    }
    g_fake.push_back(f);
  }
}

uint32_t mixer_line_fake_volume(int device, MixerLine line, int control) {
  uint32_t* v = fake_value(device, line, control);
  // A control that does not exist reads as 0, the same as a silent one.
  return v ? *v : 0;
}

}  // namespace plat
