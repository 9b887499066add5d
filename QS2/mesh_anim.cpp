#include "QS2/mesh_anim.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "QS2/engine.h"
#include "core/bytes.h"
#include "core/etrace.h"
#include "core/numeric.h"
#include "platform/time.h"

namespace {

// Searches forward for the tag and steps over the separator byte after it.
// On a mismatch the comparison restarts at the tag's first character with
// the next byte. False at the end of the input.
bool find_tag(ByteReader& r, const char* tag) {
  size_t length = std::strlen(tag);
  size_t matched = 0;
  for (;;) {
    uint8_t b = r.read_u8();
    if (r.failed()) return false;
    if (b == uint8_t(tag[matched])) {
      if (++matched == length) {
        r.skip(1);
        return true;
      }
    } else {
      matched = 0;
    }
  }
}

int16_t read_tagged_i16(ByteReader& r, const char* tag) {
  if (!find_tag(r, tag)) return 0;
  return r.read_le_s16();
}

// The zero-terminated name after "TextureMap"; at most kMeshAnimNameMax
// characters are kept, the rest is consumed up to the terminator.
void read_name(ByteReader& r, char out[kMeshAnimNameField]) {
  size_t kept = 0;
  for (;;) {
    uint8_t b = r.read_u8();
    if (r.failed() || b == 0) break;
    if (kept < size_t(kMeshAnimNameMax)) out[kept++] = char(b);
  }
  out[kept] = '\0';
}

// The drive and folder of a game path, separator included ("" when none).
std::string folder_of(const char* path) {
  const char* end = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/' || (*p == ':' && p == path + 1)) end = p + 1;
  return std::string(path, size_t(end - path));
}

bool read_whole_file(const char* path, std::vector<uint8_t>* bytes) {
  FILE* file = fpi_fopen(path, "rb");
  if (!file) return false;
  int size = fpi_file_size(path);
  bytes->resize(size > 0 ? size_t(size) : 0);
  size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), file);
  bytes->resize(got);
  fpi_fclose(file);
  return true;
}

void advance_clock(MeshAnim* a) {
  uint64_t now = plat::counter_now();
  if (!a->restart) {
    // The full counter difference: on a nanosecond counter the low 32 bits
    // alone would wrap every 4.3 seconds.
    double seconds = double(now - a->clock_reading) / double(plat::counter_frequency());
    a->time += float(seconds);
  }
  if (a->loop) {
    if (!(a->duration > 0.0f)) {
      // A zero, negative or undefined duration never wraps: hold at the start.
      a->time = 0.0f;
    } else if (std::isfinite(a->duration)) {
      // One or two subtractions are exact; a long gap is reduced exactly first.
      if (a->time >= 2.0f * a->duration) a->time = std::fmod(a->time, a->duration);
      while (a->time >= a->duration) a->time -= a->duration;
    }
  } else if (a->time > a->duration) {
    a->state = kMeshAnimStopped;
    a->time = a->duration;
  }
  a->restart = 0;
  a->clock_reading = now;
  a->current_frame = clamp_to_int(float(a->sample_rate) * a->time);
}

}  // namespace

MeshAnim* QS2_MeshAnimLoad(const char* path) {
  std::vector<uint8_t> bytes;
  if (!read_whole_file(path, &bytes)) {
    debug_print("QS2_MeshAnimLoad: unable to open filename %s\n", path);
    return nullptr;
  }
  ByteReader r(bytes.data(), bytes.size());
  if (!find_tag(r, "[Object]")) return nullptr;

  auto* a = new MeshAnim{};
  a->texture = -1;
  a->frame_count = read_tagged_i16(r, "NumberFrames");
  a->sample_rate = read_tagged_i16(r, "SampleRate");
  a->duration = float(a->frame_count) / float(a->sample_rate);
  if (find_tag(r, "[Material]") && read_tagged_i16(r, "NumberMaterials") != 0 &&
      find_tag(r, "TextureMap")) {
    read_name(r, a->texture_name);
    if (a->texture_name[0]) {
      // The texture manager loads textures by base name; the extension only
      // makes the name a file name.
      std::string texture_path = folder_of(path) + a->texture_name + ".3df";
      a->texture = QS2_RegisterTexture(texture_path.c_str(), 1);
    }
  }
  a->time = 0.0f;
  a->restart = 1;
  a->clock_reading = plat::counter_now();
  a->state = kMeshAnimPlaying;
  QS2_MeshAnimState(a, kMeshAnimLoopOn);
  return a;
}

void QS2_MeshAnimState(MeshAnim* anim, int command) {
  switch (command) {
    case kMeshAnimPlay:
      anim->clock_reading = plat::counter_now();
      anim->state = kMeshAnimPlaying;
      break;
    case kMeshAnimStop: anim->state = kMeshAnimStopped; break;
    case kMeshAnimPause:
      if (anim->state == kMeshAnimPaused) {
        QS2_MeshAnimState(anim, kMeshAnimPlay);
      } else {
        anim->state = kMeshAnimPaused;
      }
      break;
    case kMeshAnimRewind:
      anim->time = 0.0f;
      anim->restart = 1;
      break;
    case kMeshAnimLoopOn: anim->loop = 1; break;
    case kMeshAnimLoopOff: anim->loop = 0; break;
    default: break;
  }
}

void QS2_MeshAnimRender(MeshAnim* anim, Matrix4* matrix, int mesh_index, int attach_to_view) {
  if (anim->state == kMeshAnimPlaying) advance_clock(anim);
  if (anim->current_frame > anim->frame_count) anim->current_frame = anim->frame_count;
  if (anim->current_frame < 0) anim->current_frame = 0;
  const RenderDriver* driver = QS2_GetDriver();
  if (driver->SetTexture) driver->SetTexture(anim->texture);
  if (QS2AnimMeshRenderer draw = QS2_GetAnimMeshRenderer())
    draw(matrix, mesh_index, anim->current_frame, attach_to_view);
}

void QS2_MeshAnimFree(MeshAnim* anim) { delete anim; }
