// The sound library: everything the game hears goes through it.
//
// `InitialiseSound` opens the buffer device (platform/audio.h) with one
// looping streaming ring of two blocks in the output format and starts the
// update thread. Each time the play cursor crosses into the other half, the
// thread mixes as many frames as were just played, through the chosen mixer
// back end, into the span behind the cursor (and, while recording, copies
// them to the capture file). The sound written lags the cursor by up to one
// ring (about 186 ms at 22050 Hz).
//
// Samples (up to 100) are loaded from ".its" files; voices (32) play them
// with a volume 0..1, a pan -1 (left) .. +1 (right) and a pitch factor
// (1 = the sample's own rate). A sample or voice handle is the address of
// its table entry and stays valid for the run; after a voice was stolen its
// old handle controls the new sound.
//
// States: unavailable (no device could be made, or the one listed could not
// be opened: every call returns at once, silently) and disabled (unavailable, or "-disablesound":
// the start-up does not call `InitialiseSound`). While disabled every operation returns at once;
// `Sound_LoadSample` gives a dummy handle that every other call ignores and
// `Sound_PlaySample` gives no voice.
//
// Failed device calls during start-up, and a failed unlock in the thread,
// are fatal with "HRESULT Error at %s: %p\n" while `sound_check_results` is
// set ("-nocheckhresult" clears it).
//
// Threads: the main thread calls everything; the update thread mixes. The
// voice lock guards the voice table during mixing, voice allocation, the
// push and pop of the table and the freeing of samples. `Sound_SetVoice`,
// `Sound_SetVoiceVolume`, `Sound_SetVoicePitch`, `Sound_StopVoice` and
// `Sound_StopAllVoices` write the voice's atomic fields without the lock; the
// next pass picks the changes up. The recording lock guards the capture file.
#pragma once
#include <cstdint>

#include "Sound/sound_types.h"

extern int sound_check_results;  // 1 at start; 0 with "-nocheckhresult"
extern int sound_disabled;       // 1 with "-disablesound" or when no device exists

// Start-up and stop. The result is 0 on success, when sound is unavailable
// and on a second call; else the failing device result (only when result
// checks are off, since a failure is fatal otherwise).
uint32_t InitialiseSound(void* window, int rate, int format, int mixer);
void Sound_Uninitialise();
// 1 when no device could be made.
int Sound_IsUnavailable();

// Clears the pass flag and waits until the update thread has completed
// another pass, at most 1000 ms of the millisecond tick.
void Sound_WaitForMixer();
// Update thread priorities.
enum SoundThreadPriority {
  kSoundPriorityIdle = -15,
  kSoundPriorityNormal = 0,
  kSoundPriorityHighest = 2
};
void Sound_SetThreadPriority(int priority);
int Sound_GetThreadPriority();
// The output: rate, bytes per frame and stereo (channels - 1).
void Sound_GetOutputFormat(int* rate, int* bytes_per_frame, int* stereo);

// Samples and voices.
SoundSample* Sound_LoadSample(const char* path);
void Sound_FreeSample(SoundSample* sample);
SoundVoice* Sound_PlaySample(SoundSample* sample, float volume, float pan, float pitch);
void Sound_SetVoice(SoundVoice* voice, float volume, float pan, float pitch);
void Sound_SetVoiceVolume(SoundVoice* voice, float volume);
void Sound_SetVoicePitch(SoundVoice* voice, float pitch);
void Sound_StopVoice(SoundVoice* voice);
void Sound_StopAllVoices();
void Sound_PushVoices();
void Sound_PopVoices();
void Sound_DropPushedVoices();
// 1 while the voice is playing (its playing bit is set).
int Sound_VoicePlaying(const SoundVoice* voice);

// Recording of the mixed output (raw bytes in the output format, no header).
void Sound_StartRecording(const char* path);
void Sound_StopRecording();

// The movie soundtrack, driven by the movie player's loop on the main thread.
struct SoundAviStream;
void Sound_SetAVINoSoundtrack(int on);
void Sound_AVIStartup(const SoundAviStream* stream);
void Sound_AVIPlay();
void AVIBufferFill();
void AVIShutdown();

// Mixer-line volumes 0..65535 of every mixer device; reads give the last
// device's value that has the line, or 0.
void Sound_SetCDVolume(uint32_t volume);
void Sound_SetWaveVolume(uint32_t volume);
void Sound_SetSpeakerVolume(uint32_t volume);
uint32_t Sound_GetCDVolume();
uint32_t Sound_GetWaveVolume();
uint32_t Sound_GetSpeakerVolume();

// Tests: the number of passes the update thread has completed; waits (real
// time, at most `timeout_ms`) until it reaches `count`. True when it did.
uint64_t sound_pass_count();
bool sound_wait_passes(uint64_t count, uint32_t timeout_ms);
// Tests: the streaming ring (null while not initialised).
struct SoundRing {
  uint32_t block_frames, buffer_frames, bytes_per_frame, block_bytes, buffer_bytes;
};
SoundRing sound_ring();
// Tests: stops everything, clears the tables and flags (result checks on,
// not disabled, not unavailable).
void sound_test_reset();
