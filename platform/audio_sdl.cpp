// The SDL output of the buffer device: one SDL audio device opened in
// exactly the primary buffer's format, whose callback renders the rings.
#include <SDL.h>

#include "platform/audio_internal.h"

namespace plat {

namespace {

void sdl_callback(void* userdata, Uint8* stream, int len) {
  if (len > 0) audio_render(static_cast<AudioDevice*>(userdata), stream, uint32_t(len));
}

bool sdl_available() {
  if (!(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return false;
  return SDL_GetNumAudioDevices(0) != 0;
}

bool sdl_open(AudioDevice* device, const AudioFormat& format) {
  SDL_AudioSpec want{};
  want.freq = int(format.rate);
  want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = Uint8(format.channels);
  want.samples = 512;
  want.callback = sdl_callback;
  want.userdata = device;
  SDL_AudioSpec have{};
  // No change allowed: SDL converts when the hardware differs.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) return false;
  device->backend_state = reinterpret_cast<void*>(uintptr_t(id));
  SDL_PauseAudioDevice(id, 0);
  return true;
}

void sdl_close(AudioDevice* device) {
  const auto id = SDL_AudioDeviceID(reinterpret_cast<uintptr_t>(device->backend_state));
  if (id) SDL_CloseAudioDevice(id);
  device->backend_state = nullptr;
}

const AudioBackend kSdlBackend = {sdl_open, sdl_close, sdl_available, nullptr};

}  // namespace

const AudioBackend* audio_sdl_backend() { return &kSdlBackend; }

}  // namespace plat
