// CD-ROM drives through the Linux kernel's CD-ROM control interface.
#include "platform/cdrom.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace plat {

namespace {

constexpr int kDrives = 26;
std::atomic<const CdromBackend*> g_backend{nullptr};
std::atomic<uint32_t> g_volume{65535};

void device_path(int drive, char* out, size_t size) {
  std::snprintf(out, size, "/dev/sr%d", drive);
}

uint32_t linux_drive_mask() {
  uint32_t mask = 0;
  for (int i = 0; i < kDrives; ++i) {
    char path[32];
    device_path(i, path, sizeof path);
    if (access(path, F_OK) == 0) mask |= 1u << i;
  }
  return mask;
}

bool linux_is_cdrom(int drive) {
  char path[32];
  device_path(drive, path, sizeof path);
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool cdrom = ioctl(fd, CDROM_GET_CAPABILITY, 0) >= 0;
  ::close(fd);
  return cdrom;
}

void apply_volume(int fd) {
  cdrom_volctrl v{};
  const uint8_t level = uint8_t(g_volume.load() >> 8);
  v.channel0 = v.channel1 = v.channel2 = v.channel3 = level;
  (void)ioctl(fd, CDROMVOLCTRL, &v);
}

int linux_open(int drive) {
  if (drive < 0 || drive >= kDrives) return -1;
  char path[32];
  device_path(drive, path, sizeof path);
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return -1;
  if (ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT) != CDS_DISC_OK) {
    ::close(fd);
    return -1;
  }
  apply_volume(fd);
  return fd;
}

void linux_close(int device) {
  if (device >= 0) ::close(device);
}

bool linux_track_is_audio(int device, int track, bool* audio) {
  cdrom_tochdr header{};
  if (ioctl(device, CDROMREADTOCHDR, &header) < 0) return false;
  if (track < header.cdth_trk0 || track > header.cdth_trk1) return false;
  cdrom_tocentry entry{};
  entry.cdte_track = uint8_t(track);
  entry.cdte_format = CDROM_MSF;
  if (ioctl(device, CDROMREADTOCENTRY, &entry) < 0) return false;
  *audio = !(entry.cdte_ctrl & CDROM_DATA_TRACK);
  return true;
}

// MSF addresses packed as minute << 16 | second << 8 | frame.
uint32_t pack_msf(const cdrom_msf0& a) {
  return uint32_t(a.minute) << 16 | uint32_t(a.second) << 8 | a.frame;
}

bool leadout(int device, cdrom_msf0* out) {
  cdrom_tocentry entry{};
  entry.cdte_track = CDROM_LEADOUT;
  entry.cdte_format = CDROM_MSF;
  if (ioctl(device, CDROMREADTOCENTRY, &entry) < 0) return false;
  *out = entry.cdte_addr.msf;
  return true;
}

bool play_msf(int device, uint32_t from) {
  cdrom_msf0 end{};
  if (!leadout(device, &end)) return false;
  cdrom_msf range{};
  range.cdmsf_min0 = uint8_t(from >> 16);
  range.cdmsf_sec0 = uint8_t(from >> 8);
  range.cdmsf_frame0 = uint8_t(from);
  range.cdmsf_min1 = end.minute;
  range.cdmsf_sec1 = end.second;
  range.cdmsf_frame1 = end.frame;
  return ioctl(device, CDROMPLAYMSF, &range) >= 0;
}

bool linux_play_track(int device, int track) {
  cdrom_tocentry entry{};
  entry.cdte_track = uint8_t(track);
  entry.cdte_format = CDROM_MSF;
  if (ioctl(device, CDROMREADTOCENTRY, &entry) < 0) return false;
  return play_msf(device, pack_msf(entry.cdte_addr.msf));
}

bool linux_play_from(int device, uint32_t position) { return play_msf(device, position); }

bool linux_position(int device, uint32_t* position) {
  cdrom_subchnl sub{};
  sub.cdsc_format = CDROM_MSF;
  if (ioctl(device, CDROMSUBCHNL, &sub) < 0) return false;
  *position = pack_msf(sub.cdsc_absaddr.msf);
  return true;
}

bool linux_stop(int device) { return ioctl(device, CDROMSTOP) >= 0; }

void linux_set_volume(uint32_t volume) { g_volume.store(volume > 65535 ? 65535 : volume); }

const CdromBackend kLinux = {
    linux_drive_mask, linux_is_cdrom,  linux_open,     linux_close, linux_track_is_audio,
    linux_play_track, linux_play_from, linux_position, linux_stop,  linux_set_volume};

}  // namespace

const CdromBackend* cdrom_linux_backend() { return &kLinux; }
void cdrom_set_backend(const CdromBackend* backend) { g_backend.store(backend); }
const CdromBackend* cdrom_backend() {
  const CdromBackend* b = g_backend.load();
  return b ? b : &kLinux;
}

}  // namespace plat
