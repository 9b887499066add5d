/*
 * Plays audio discs in up to 26 drives at once, with one device handle and one saved position for
 * each drive letter. cdaudio_play opens closed drives and resumes open ones; cdaudio_stop saves
 * the position and leaves the device open for the next play. cdaudio_init must run before the
 * rest, because a handle of 0 counts as open.
 */
#include "devices/cdaudio.h"

#include <cstdint>
#include <cstdio>

#include "core/etrace.h"
#include "platform/cdrom.h"

namespace {

int g_device[kCdaudioDrives];
uint32_t g_position[kCdaudioDrives];
bool g_playing = false;
bool g_wanted = false;

const plat::CdromBackend& cd() { return *plat::cdrom_backend(); }

void close_drive(int drive) {
  if (g_device[drive] >= 0) cd().close(g_device[drive]);
  g_device[drive] = -1;
}

}  // namespace

void cdaudio_init() {
  for (int d = 0; d < kCdaudioDrives; ++d) {
    g_device[d] = -1;
    g_position[d] = 0;
  }
  g_playing = false;
  g_wanted = false;
}

void cdaudio_shutdown() {
  for (int d = 0; d < kCdaudioDrives; ++d) {
    if (g_device[d] < 0) continue;
    cd().stop(g_device[d]);
    close_drive(d);
  }
  g_playing = false;
}

// Meant for a closed drive, since the new handle overwrites the old one. The device stays open
// only on success.
int cdaudio_open_and_play(int drive, const char* root_path) {
  (void)root_path;  // the drive index names the device here
  if (drive < 0 || drive >= kCdaudioDrives) return -1;
  const int device = cd().open(drive);
  if (device < 0) return -1;
  g_device[drive] = device;
  bool audio = false;
  if (cd().track_is_audio(device, 1, &audio) && audio && cd().play_track(device, 1)) {
    g_playing = true;
    debug_print("Played CD in %c:", 'A' + drive);
    return 0;
  }
  close_drive(drive);
  return -1;
}

void cdaudio_play() {
  const uint32_t mask = cd().drive_mask();
  for (int d = 0; d < kCdaudioDrives; ++d) {
    if (!(mask & (1u << d))) continue;
    char root[4];
    std::snprintf(root, sizeof root, "%c:\\", 'A' + d);
    if (!cd().is_cdrom(d)) {
      close_drive(d);
      continue;
    }
    if (g_device[d] < 0) {
      cdaudio_open_and_play(d, root);
    } else if (cd().play_from(g_device[d], g_position[d])) {
      g_playing = true;
    } else {
      // After a failed resume the drive is closed, so the next cdaudio_play opens it again and
      // starts from track 1.
      close_drive(d);
    }
  }
  g_wanted = true;
}

void cdaudio_stop() {
  // A second stop in a row skips this, so the saved positions are kept.
  if (g_playing) {
    for (int d = 0; d < kCdaudioDrives; ++d) {
      if (g_device[d] < 0) continue;
      uint32_t position;
      if (cd().position(g_device[d], &position)) {
        g_position[d] = position;
        if (!cd().stop(g_device[d])) close_drive(d);
      } else {
        cd().stop(g_device[d]);
        close_drive(d);
      }
    }
    g_playing = false;
  }
  g_wanted = false;
}

int cdaudio_playing() { return g_playing ? 1 : 0; }
int cdaudio_wanted() { return g_wanted ? 1 : 0; }
