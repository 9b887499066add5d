// The fake CD-ROM drives: described by a test, every call recorded.
#include <map>

#include "platform/cdrom.h"

namespace plat {

namespace {

struct FakeDrive {
  CdromFakeDrive desc;
  bool open = false;
  uint32_t position = 0;
  std::vector<std::string> calls;
};

std::map<int, FakeDrive> g_drives;  // by drive index; the device id is the index
uint32_t g_volume = 65535;

FakeDrive* drive_of(int id) {
  auto it = g_drives.find(id);
  return it == g_drives.end() ? nullptr : &it->second;
}

uint32_t fake_drive_mask() {
  uint32_t mask = 0;
  for (auto& [index, d] : g_drives)
    if (d.desc.present && index >= 0 && index < 26) mask |= 1u << index;
  return mask;
}

bool fake_is_cdrom(int drive) {
  FakeDrive* d = drive_of(drive);
  return d && d->desc.present && d->desc.cdrom;
}

int fake_open(int drive) {
  FakeDrive* d = drive_of(drive);
  if (!d || !d->desc.present || !d->desc.cdrom || !d->desc.disc) return -1;
  d->open = true;
  d->calls.push_back("open");
  return drive;
}

void fake_close(int id) {
  if (FakeDrive* d = drive_of(id)) {
    d->open = false;
    d->calls.push_back("close");
  }
}

bool fake_track_is_audio(int id, int track, bool* audio) {
  FakeDrive* d = drive_of(id);
  if (!d || !d->open || d->desc.fail_track_query || track != 1) return false;
  *audio = d->desc.first_track_audio;
  return true;
}

bool fake_play_track(int id, int track) {
  FakeDrive* d = drive_of(id);
  if (!d || !d->open) return false;
  d->calls.push_back("play track " + std::to_string(track));
  if (d->desc.fail_play) return false;
  d->position = 0;
  return true;
}

bool fake_play_from(int id, uint32_t position) {
  FakeDrive* d = drive_of(id);
  if (!d || !d->open) return false;
  d->calls.push_back("play from " + std::to_string(position));
  if (d->desc.fail_play) return false;
  d->position = position;
  return true;
}

bool fake_position(int id, uint32_t* position) {
  FakeDrive* d = drive_of(id);
  if (!d || !d->open || d->desc.fail_position) return false;
  d->calls.push_back("position " + std::to_string(d->position));
  *position = d->position;
  return true;
}

bool fake_stop(int id) {
  FakeDrive* d = drive_of(id);
  if (!d || !d->open) return false;
  d->calls.push_back("stop");
  return !d->desc.fail_stop;
}

void fake_set_volume(uint32_t volume) { g_volume = volume; }

const CdromBackend kFake = {fake_drive_mask,     fake_is_cdrom,   fake_open,      fake_close,
                            fake_track_is_audio, fake_play_track, fake_play_from, fake_position,
                            fake_stop,           fake_set_volume};

}  // namespace

const CdromBackend* cdrom_fake_backend() { return &kFake; }

void cdrom_fake_set_drives(const std::vector<std::pair<int, CdromFakeDrive>>& drives) {
  g_drives.clear();
  for (const auto& [index, desc] : drives) g_drives[index].desc = desc;
}

std::vector<std::string> cdrom_fake_calls(int drive) {
  FakeDrive* d = drive_of(drive);
  return d ? d->calls : std::vector<std::string>{};
}

void cdrom_fake_advance(int drive, uint32_t amount) {
  if (FakeDrive* d = drive_of(drive))
    if (d->open) d->position += amount;
}

bool cdrom_fake_is_open(int drive) {
  FakeDrive* d = drive_of(drive);
  return d && d->open;
}

uint32_t cdrom_fake_volume() { return g_volume; }

void cdrom_fake_reset() {
  g_drives.clear();
  g_volume = 65535;
}

}  // namespace plat
