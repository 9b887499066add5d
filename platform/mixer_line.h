// Mixer devices and their lines' volumes (0..65535), for the sound options.
//
// A mixer device may have a compact-disc line and a wave-out line (sources)
// and a speakers line (a destination), each with volume controls that take
// one value for every channel. The host backend has one device: its
// wave-out and speakers volumes scale the buffer device's output
// (platform/audio.h) and its compact-disc volume goes to the CD-ROM drives
// (platform/cdrom.h). The fake holds the devices a test describes.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class MixerLine { CompactDisc, WaveOut, Speakers };

struct MixerLineBackend {
  int (*device_count)();
  // The number of volume controls of the line, or -1 when the device has no such line.
  int (*volume_controls)(int device, MixerLine line);
  bool (*set_volume)(int device, MixerLine line, int control, uint32_t volume);
  bool (*get_volume)(int device, MixerLine line, int control, uint32_t* volume);
};

const MixerLineBackend* mixer_line_host_backend();
// Keeps the host device's three volumes in a file across runs, as a
// system mixer keeps its levels: reads it now (a missing or unreadable file
// leaves the volumes as they are; values are clamped to 0..65535) and
// writes it after every change, through a temporary file renamed over it.
// An empty path keeps them in memory only (the default, and the tests').
void mixer_line_host_keep_in(const std::string& path);
// Tests: the host volumes back at full, kept in memory only.
void mixer_line_host_test_reset();
const MixerLineBackend* mixer_line_fake_backend();
void mixer_line_set_backend(const MixerLineBackend* backend);  // nullptr: host
const MixerLineBackend* mixer_line_backend();

// The fake: one entry per device, one per line (-1: no such line, else the
// number of volume controls); every control starts at `initial`.
struct MixerLineFakeDevice {
  int controls[3] = {1, 1, 1};
  uint32_t initial = 0;
};
void mixer_line_fake_set_devices(const std::vector<MixerLineFakeDevice>& devices);
uint32_t mixer_line_fake_volume(int device, MixerLine line, int control);

}  // namespace plat
