// The two mixer back ends (the 32-bit integer one the game uses and the
// floating-point one) and the voice lock they take for a whole pass.
//
// A pass first applies each playing voice's pending changes (restart, pitch,
// volume, pan, in that order), then renders every playing voice into the
// accumulation buffer: a looping sample wraps to its loop start, a sample
// that does not loop mixes exactly up to its length and stops. The integer
// back end then keeps the halves of synchronised pairs in step. Update
// thread (and tests); `*_Init` / `*_Shutdown` on the main thread while no
// pass runs.
#pragma once
#include <cstdint>

#include "Sound/sound_types.h"
#include "core/lock.h"

extern Lock sound_voice_lock;

void IntMixer_Init(int frames, int rate);
void IntMixer_Shutdown();
void IntMixer_SetRate(int rate);
void IntMixer_Mix(SoundVoice* voices, int frames);
void IntMixer_Out8Mono(void* destination, int frames);
void IntMixer_Out8Stereo(void* destination, int frames);
void IntMixer_Out16Mono(void* destination, int frames);
void IntMixer_Out16Stereo(void* destination, int frames);

void FloatMixer_Init(int frames, int rate);
void FloatMixer_Shutdown();
void FloatMixer_SetRate(int rate);
void FloatMixer_Mix(SoundVoice* voices, int frames);
void FloatMixer_Out8Mono(void* destination, int frames);
void FloatMixer_Out8Stereo(void* destination, int frames);
void FloatMixer_Out16Mono(void* destination, int frames);
void FloatMixer_Out16Stereo(void* destination, int frames);
