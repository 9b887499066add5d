// CD-ROM drives for CD-audio music: drives by letter index (0..25), each
// opened as one device that reads the disc's table of contents, plays from a
// track or from a saved position, tells its position and stops.
//
// Positions are the device's own values: meaningful only to hand back to
// `cdrom_play_from`. Nothing here is fatal; every call reports failure by
// its result. Main thread only.
//
// Backends: the Linux kernel's CD-ROM control interface ("/dev/sr0" is drive
// index 0, "/dev/sr1" index 1, ...) and a fake whose drives and discs a test
// describes and whose calls it records.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct CdromBackend {
  uint32_t (*drive_mask)();     // bit i: drive index i exists
  bool (*is_cdrom)(int drive);  // the drive is a CD-ROM drive
  int (*open)(int drive);       // a device id >= 0, or -1
  void (*close)(int device);
  // Whether track `track` is an audio track; false when the query fails.
  bool (*track_is_audio)(int device, int track, bool* audio);
  bool (*play_track)(int device, int track);  // to the end of the disc
  bool (*play_from)(int device, uint32_t position);
  bool (*position)(int device, uint32_t* position);
  bool (*stop)(int device);
  void (*set_volume)(uint32_t volume);  // 0..65535, for every drive, now and later
};

const CdromBackend* cdrom_linux_backend();
const CdromBackend* cdrom_fake_backend();
// The backend the CD-audio music uses (nullptr: Linux).
void cdrom_set_backend(const CdromBackend* backend);
const CdromBackend* cdrom_backend();

// The fake's drives.
struct CdromFakeDrive {
  bool present = true;
  bool cdrom = true;
  bool disc = true;  // a disc is in the drive (open fails without one)
  bool first_track_audio = true;
  bool fail_track_query = false;
  bool fail_play = false;
  bool fail_position = false;
  bool fail_stop = false;
};
void cdrom_fake_set_drives(const std::vector<std::pair<int, CdromFakeDrive>>& drives);
// What a drive does, one line per call: "open", "play track 1", "play from N",
// "position N", "stop", "close".
std::vector<std::string> cdrom_fake_calls(int drive);
// Moves the playing position of an open drive on (the fake's disc "plays").
void cdrom_fake_advance(int drive, uint32_t amount);
bool cdrom_fake_is_open(int drive);
uint32_t cdrom_fake_volume();
void cdrom_fake_reset();

}  // namespace plat
