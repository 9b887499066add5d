// The mixer-line volumes of the sound options: the compact-disc and
// wave-out source lines and the speakers destination line of every mixer
// device.
#include <algorithm>

#include "Sound/sound.h"
#include "platform/mixer_line.h"

namespace {

// Applies one volume to, or reads it back from, a mixer line on every device the platform back end
// lists; the six public calls only choose the line and pass their value through. A write is capped
// first, so 70000 is sent as 65535, and goes to each volume control of the line.
void set_line(plat::MixerLine line, uint32_t volume) {
  if (sound_disabled) return;
  volume = std::min<uint32_t>(volume, 65535);
  const plat::MixerLineBackend* b = plat::mixer_line_backend();
  for (int d = 0; d < b->device_count(); ++d) {
    const int controls = b->volume_controls(d, line);
    for (int c = 0; c < controls; ++c) b->set_volume(d, line, c, volume);
  }
}

uint32_t get_line(plat::MixerLine line) {
  if (sound_disabled) return 0;
  const plat::MixerLineBackend* b = plat::mixer_line_backend();
  uint32_t value = 0;
  for (int d = 0; d < b->device_count(); ++d) {
    const int controls = b->volume_controls(d, line);
    for (int c = 0; c < controls; ++c) {
      uint32_t v;
      // A failed read leaves `value` alone, so the last control that answers wins: readings of 100
      // and then 300 give 300.
      if (b->get_volume(d, line, c, &v)) value = v;
    }
  }
  return value;
}

}  // namespace

void Sound_SetCDVolume(uint32_t volume) { set_line(plat::MixerLine::CompactDisc, volume); }
void Sound_SetWaveVolume(uint32_t volume) { set_line(plat::MixerLine::WaveOut, volume); }
void Sound_SetSpeakerVolume(uint32_t volume) { set_line(plat::MixerLine::Speakers, volume); }
uint32_t Sound_GetCDVolume() { return get_line(plat::MixerLine::CompactDisc); }
uint32_t Sound_GetWaveVolume() { return get_line(plat::MixerLine::WaveOut); }
uint32_t Sound_GetSpeakerVolume() { return get_line(plat::MixerLine::Speakers); }
