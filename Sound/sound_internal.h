// Shared inside the sound library.
#pragma once
#include <cstdint>

#include "Sound/sound_types.h"

extern SoundVoice sound_voices[kSoundVoices];

// True while the library is initialised and not disabled.
bool sound_active();
// The fatal road of a failed device call while result checks are on;
// returns the result so callers can stop on it when checks are off.
uint32_t sound_check(uint32_t result, const char* where);
// Frees every sample and clears the saved voice tables (the stop).
void sound_free_all_samples();
void sound_clear_voice_stack();
// The update thread's copy of a mixed span into the capture file.
void sound_record_span(const void* part1, uint32_t bytes1, const void* part2, uint32_t bytes2);
void sound_record_reset();
void sound_avi_reset();
// The device the soundtrack ring is made from (null while not initialised).
struct SoundDeviceHandle;
void* sound_device();
