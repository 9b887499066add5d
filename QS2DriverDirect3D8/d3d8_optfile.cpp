// Optimised mesh files: the currency rule, validation, writing, and the
// ".alp" text writer.
#include "QS2DriverDirect3D8/d3d8_optfile.h"

#include <cerrno>
#include <cstdio>

#include "FilePacker/misc.h"
#include "FilePacker/pack_int.h"

// Decides whether a saved mesh file can stand in for its source, checks its bytes, and writes it
// or the ".alp" text form. A saved file counts as current when it is no older than its source,
// equal times included, or when the source is absent; status 2 for either file skips the time
// comparison. The validators walk the layout that CD3D8Mesh::WriteOptimized produces without
// building a mesh, so a change to that layout must be made in both places.
bool D3D8_IsOptimisedFileCurrent(const char* optimised, const char* source) {
  const int opt = fpi_file_exists(optimised);
  if (opt == 2) return true;
  if (opt == 0) return false;
  const int src = fpi_file_exists(source);
  if (src == 2) return true;
  if (src == 0) return true;  // nothing to rebuild from
  return misc_compare_file_times(optimised, source) >= 0;
}

// Replaces the last three characters, so ext comes without a dot: "car.abc" with "qo2" gives
// "car.qo2". Shorter paths just get ext appended.
std::string D3D8_OptimisedPath(const std::string& path, const char* ext) {
  if (path.size() < 3) return path + ext;
  return path.substr(0, path.size() - 3) + ext;
}

bool d3d8_read_whole_file(const char* path, std::vector<uint8_t>* out) {
  FILE* f = fpi_fopen(path, "rb");
  if (!f) return false;
  // Cleared only once the file is open, so a failed open leaves the caller's data alone.
  out->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  fpi_fclose(f);
  return true;
}

bool d3d8_read_whole_text(const char* path, std::string* out) {
  FILE* f = fpi_fopen(path, "rt");
  if (!f) return false;
  out->clear();
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out->append(chunk, n);
  fpi_fclose(f);
  return true;
}

namespace {

bool entry_valid(ByteReader& r) {
  const uint32_t n = r.read_le32();
  if (!r.check_count(n, 4)) return false;
  // The vertex count that bounds these indices comes later in the record, so the array's place is
  // noted and checked at the end.
  const size_t weld_at = r.pos();
  r.skip(size_t(n) * 4);
  const uint32_t type = r.read_le32();
  r.read_le32();  // texture index: resolved against the load table when read
  const uint32_t t = r.read_le32();
  if (!r.check_count(t, 6)) return false;
  const size_t tri_at = r.pos();
  r.skip(size_t(t) * 6);
  const uint32_t v = r.read_le32();
  if (!r.check_count(v, 36, 65536)) return false;
  r.skip(size_t(v) * 36);
  const uint32_t len = r.read_le32();
  if (!r.check_count(len, 1, 4096)) return false;
  r.skip(len);
  if (r.failed() || (type != 1 && type != 2)) return false;
  // A second reader goes back over the weld map while r stays behind the entry, ready for the next
  // one.
  ByteReader w(r.data() + weld_at, size_t(n) * 4);
  for (uint32_t i = 0; i < n; ++i)
    if (w.read_le32() >= v) return false;
  ByteReader tr(r.data() + tri_at, size_t(t) * 6);
  for (uint32_t i = 0; i < t * 3; ++i)
    if (tr.read_le16() >= v) return false;
  return true;
}

}  // namespace

bool D3D8_MeshRecordValid(ByteReader& r) {
  const uint32_t entries = r.read_le32();
  r.read_le32();
  // The smallest entry is six 4-byte fields with empty arrays and no name, 24 bytes.
  if (!r.check_count(entries, 4 * 6, 65536)) return false;
  for (uint32_t e = 0; e < entries; ++e)
    if (!entry_valid(r)) return false;
  // Box minimum, box maximum and centre: nine 4-byte floats.
  r.skip(36);
  return r.ok();
}

bool D3D8_OptimisedFileValid(const std::vector<uint8_t>& bytes, int64_t expected) {
  ByteReader r(bytes.data(), bytes.size());
  const uint32_t count = r.read_le32();
  // A negative expected value accepts any mesh count.
  if (r.failed() || (expected >= 0 && int64_t(count) != expected)) return false;
  for (uint32_t m = 0; m < count; ++m)
    if (!D3D8_MeshRecordValid(r)) return false;
  return true;
}

bool D3D8_WriteOptimisedFile(const char* path, const std::vector<const CD3D8Mesh*>& meshes) {
  ByteWriter w;
  w.write_le32(uint32_t(meshes.size()));
  for (const CD3D8Mesh* m : meshes) m->WriteOptimized(w);
  errno = 0;
  FILE* f = fpi_fopen(path, "wb");
  if (!f) {
    // Making the folders may set errno of its own; the open's cause counts.
    const int cause = errno;
    // The folders are made only after a first open has failed; then the open is tried once more.
    misc_make_path(path);
    errno = 0;
    f = fpi_fopen(path, "wb");
    if (!f && !errno) errno = cause;
  }
  if (!f) return false;
  const bool ok = fwrite(w.buffer().data(), 1, w.size(), f) == w.size();
  // The file is closed even after a short write. Buffered data may reach the disk only on closing,
  // so a failed close counts as a failed write.
  return fpi_fclose(f) == 0 && ok;
}

std::string alp_format(const std::vector<AlpMesh>& meshes) {
  std::string out;
  char line[512];
  // Formats through a 512-byte buffer that would cut longer text, which is why the texture name is
  // appended directly.
  auto add = [&](const char* fmt, auto... args) {
    std::snprintf(line, sizeof line, fmt, args...);
    out += line;
  };
  // ParseAlpha does not read this line, so its caller has to start behind it.
  add("num meshes %d\n", int(meshes.size()));
  for (const AlpMesh& m : meshes) {
    add("num verts %d\n", int(m.verts.size()));
    for (const Vector3& v : m.verts) add("%f %f %f\n", double(v.x), double(v.y), double(v.z));
    add("num tverts %d\n", int(m.tverts.size()));
    for (const auto& t : m.tverts) add("%f %f\n", double(t.first), double(t.second));
    add("num objects %d\n", int(m.objects.size()));
    for (const AlpObject& o : m.objects) {
      out += "texture " + o.texture + "\n";
      add("num faces %d\n", int(o.faces.size()));
      for (const AlpFace& f : o.faces) {
        add("%d %d %d %d %d %d", f.v[0], f.v[1], f.v[2], f.t[0], f.t[1], f.t[2]);
        // The blank right after the sixth index is what ParseAlpha takes as the sign that colours
        // follow.
        if (f.has_colour)
          for (const auto& c : f.rgb) add(" %d %d %d", c[0], c[1], c[2]);
        out += "\n";
      }
    }
    out += "####\n";
  }
  return out;
}
