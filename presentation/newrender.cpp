// The race scene's set-up: track, mirror rectangle, car models with their
// suspension points, materials and the end of a race (see newrender.h).
#include "presentation/newrender.h"
#include "core/hook_record.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "QS2/engine.h"
#include "QS2/lod.h"
#include "QS2/mesh_common.h"
#include "QS2/scene.h"
#include "QS2/terrain.h"
#include "QS2/visibility.h"
#include "QS2DriverDirect3D8/d3d8_alpha.h"
#include "QS2DriverDirect3D8/d3d8_cockpit.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "QS2DriverDirect3D8/d3d8_shadow.h"
#include "catalogue/carlist.h"
#include "catalogue/gamelink.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "core/numeric.h"
#include "core/path.h"
#include "presentation/exhaust.h"
#include "presentation/newrender_internal.h"
#include "presentation/params.h"
#include "presentation/race_info.h"
#include "presentation/tags.h"
#include "presentation/visor_mud.h"
#include "race/car_setup.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

// The one scene record that the functions below share. A race normally runs `newrender_init`,
// `newrender_setup_track`, `newrender_load_car_model` for each slot, `newrender_start_race` and
// `newrender_end_race`, with `newrender_shutdown` last. The track comes before the cars because
// setting up over a standing scene ends that scene, and this empties the car slots too.
NewrenderState g;

// --- neighbours' defaults ---------------------------------------------------------

void no_prepare(const char*, int, float) {}
void no_int(int) {}
// Returning 0 means "no composed paint": the car loader then sets no texture overrides and
// `newrender_start_race` creates no cockpit.
int no_textures(int, const char**, const char**) { return 0; }
void nothing() {}

void name_tags(int) { playerid_draw(); }

// The display, car tags, name tags, exhaust flames and visor mud live beside
// the scene and are called as they are; the rest waits for its modules.
constexpr NewrenderNeighbours kDefaults = {
    no_prepare,     no_int,       no_int,  no_textures, RI_SetCarClass,          RI_GetMessage,
    exhaust_init,   exhaust_draw, nothing, nothing,     newrender_draw_car_tags, name_tags,
    visor_mud_draw, nothing};
// Kept outside `g`, so rebuilding the scene record does not touch the installed functions.
NewrenderNeighbours hooks = kDefaults;

template <typename T>
void take(T& slot, T given, T fallback) {
  slot = given ? given : fallback;
}

// Longest word of a suspension file's level line.
constexpr size_t kSuspensionWordMax = 63;
// Squared distance within which a suspension point names a vertex.
constexpr float kVertexMatch = 0.0001f;

// The store's root section is read between a push and a pop, so a section
// another reader left current does not matter.
struct RootSection {
  explicit RootSection(Store* s, const char* name = "") : store(s) {
    store_push_section(store, name);
  }
  // The pop runs on every way out of the scope, so a push is not left behind by an early return.
  ~RootSection() { store_pop_section(store); }
  Store* store;
};

// Scales 0..1 to a byte and clamps before the cast, because converting an out-of-range float to
// uint8_t is undefined. 0.5 gives 127.5 and so 127; 1.2 gives 306 and so 255.
uint8_t colour_byte(float v) {
  const float b = std::clamp(v * 255.0f, 0.0f, 255.0f);
  return uint8_t(b);  // truncated
}

// Joins the parts as they are and adds no separator, so callers pass folder parts with their
// trailing backslash.
std::string format_path(const char* a, const char* b, const char* c) {
  std::string s = a;
  s += b;
  s += c;
  return s;
}

// --- track ---------------------------------------------------------------------------

void read_options() {
  // Without an options store each option takes the same default it has when its key is absent.
  D3D8Settings* o = D3D8_GetOptionsStore();
  const int shadow = o ? o->get_int("misc", "shadow", 3) : 3;
  g.shadows = shadow != 0;
  // Option 0 or 1 gives driver mode 2, option 2 gives mode 1 and anything else mode 0. Options 0
  // and 1 differ only in `g.shadows`, which is off for 0 alone.
  D3D8_SetShadowMode(shadow == 0 || shadow == 1 ? 2 : shadow == 2 ? 1 : 0);
  const int detail = o ? o->get_int("misc", "car detail", 1) : 1;
  // Only 0 and 2 are taken as they stand; any other stored number becomes 1, so readers of
  // `car_detail` see just 0, 1 or 2.
  g.car_detail = detail == 0 ? 0 : detail == 2 ? 2 : 1;
  D3D8_InitEnvironmentMap();
  // Wheel scales set before the track set-up are dropped here, for all slots.
  for (NewrenderSlot& s : g.slots)
    for (NewrenderWheelScale& w : s.wheels) w = NewrenderWheelScale{};
  const int high = o ? o->get_int("misc", "high res textures", 1) : 1;
  // High resolution needs both the driver's capability and the option; either one alone gives 0.
  hooks.skin_set_high_res(D3D8_GetCapability(1) && high ? 1 : 0);
}

// Turns the stored width, aspect and offset into a pixel rectangle. At 640 x 480 with the defaults
// the width is 192 and the centre 330, so left is 234, right 426, top floor(0.48) = 0 and bottom
// floor(48.48) = 48.
void setup_mirror() {
  store_push_section(main_store, "rear view parameters");
  g.mirror.enabled = store_get_int(main_store, "enable rearview", 1);
  const float width = store_get_float(main_store, "rear width", 0.3f);
  float aspect = store_get_float(main_store, "rear aspect", 4.0f);
  const float yoffset = store_get_float(main_store, "rear yoffset", 0.001f);
  g.rear_fog_stop = store_get_float(main_store, "rear fog stop", 400.0f);
  store_pop_section(main_store);
  // A ratio of 0 or less (or not a number) has no mirror shape: the default.
  if (!(aspect > 0.0f) || !std::isfinite(aspect)) {
    etrace_queue_line("rear aspect %f refused, 4.0 used", double(aspect));
    aspect = 4.0f;
  }
  // This size also stands when there is no driver, no size function or a size of 0 or less, so the
  // divisions by W and H below have a non-zero divisor.
  int w = 640, h = 480;
  if (const RenderDriver* d = QS2_GetDriver(); d && d->GetScreenSize) d->GetScreenSize(&w, &h);
  if (w <= 0 || h <= 0) w = 640, h = 480;
  g.screen_w = w;
  g.screen_h = h;
  const float W = float(w), H = float(h);
  NewrenderMirror& m = g.mirror;
  // The factor 0.75 makes the stored aspect hold for a 4:3 screen: 640 x 480 keeps 4.0, while 1280
  // x 720 gives 5.33. The mirror's height therefore stays the same share of the screen height,
  // width / (0.75 x aspect), or a tenth with the defaults.
  m.aspect = W * aspect * 0.75f / H;
  m.cull_y = m.aspect * H / W;
  const float mw = W * width;
  // The mirror's centre lies 10 pixels right of the screen's middle at every resolution.
  const float cx = W / 2.0f + 10.0f;
  // Width and offset come from the game store: any float may stand there.
  m.left = clamp_to_int(std::floor(cx - mw / 2.0f));
  m.right = clamp_to_int(std::floor(cx + mw / 2.0f));
  m.top = clamp_to_int(std::floor(H * yoffset));
  m.bottom = clamp_to_int(std::floor(mw / m.aspect + H * yoffset));
}

// The model's objects without levels of detail join the list, depth first;
// those with levels belong to their records (QS2_LodFreeAll, which the
// engine's scene reset may run before the race's end).
void collect_objects(SceneNode* node, PoolList* list) {
  // A list ends in a tail node whose next is null. Testing `n->next` rather than `n` stops before
  // the tail, which carries no object.
  for (PoolListNode* n = node->meshes.head.next; n->next; n = n->next)
    if (!static_cast<EngineObject*>(n->data)->lod) QS2_ListAddTail(list, n->data);
  for (PoolListNode* n = node->children.head.next; n->next; n = n->next)
    collect_objects(static_cast<SceneNode*>(n->data), list);
}

// The objects go first, because the walk needs the nodes that emptying the list gives up.
void free_objects(PoolList* list) {
  for (PoolListNode* n = list->head.next; n->next; n = n->next)
    QS2_FreeObject(static_cast<EngineObject*>(n->data));
  QS2_ListEmpty(list);
}

// Takes the pointer by reference and clears it, so a second call on the same slot does nothing.
// The tree call is followed by the delete of the root itself; callers free the collected objects
// before they come here.
void free_node(SceneNode*& node) {
  if (!node) return;
  QS2_FreeNodeTree(node, 0);
  delete node;
  node = nullptr;
}

// --- suspension file ------------------------------------------------------------------

// A bounded cursor over the file's text; the first fault stops the load with
// the file's path.
struct SusReader {
  // The text and the path are borrowed, so both must outlive the reader.
  const std::string& text;
  size_t at = 0;
  const char* path;

  // The line (from 1) the cursor is on.
  int line() const {
    // Counts the newlines before the cursor. The readers skip space before they check, so a value
    // missing at the end of one line is reported at the line where the next text stands.
    const size_t end = std::min(at, text.size());
    return 1 + int(std::count(text.begin(), text.begin() + long(end), '\n'));
  }
  // Does not return. The readers depend on that: after a fault they have no usable value to hand
  // back.
  [[noreturn]] void broken(const char* what) const {
    ETRACE_FATAL("Suspension file %s is broken: %s\nline %d", path, what, line());
  }
  void skip_space() {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  }
  // Skips space first, so blank lines at the end of the file do not look like the start of another
  // level.
  bool at_end() {
    skip_space();
    return at >= text.size();
  }
  // Takes everything up to the next space. The result has at least one character, which the caller
  // needs for `word.back()`.
  std::string word() {
    skip_space();
    const size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at == start) broken("a level name is missing");
    if (at - start > kSuspensionWordMax) broken("a level name is too long");
    return text.substr(start, at - start);
  }
  // Reads digits with an optional minus sign and leaves the cursor right behind them. A number too
  // large for `long` is a fault as well; a negative one passes here and is refused by the caller.
  long integer() {
    skip_space();
    long v = 0;
    const auto r = std::from_chars(text.data() + at, text.data() + text.size(), v);
    if (r.ec != std::errc{}) broken("a point count is not a number");
    at = size_t(r.ptr - text.data());
    return v;
  }
  // `from_chars` ignores the locale, so the decimal mark is a point on every system. It also
  // accepts words such as inf and nan, which is why the value is checked once more.
  float real() {
    skip_space();
    float v = 0.0f;
    const auto r = std::from_chars(text.data() + at, text.data() + text.size(), v);
    if (r.ec != std::errc{} || !file_float_ok(v)) broken("a point coordinate is not a number");
    at = size_t(r.ptr - text.data());
    return v;
  }
  // Space may stand on either side of a comma: "1.0 , 2.0" reads the same as "1.0,2.0".
  void comma() {
    skip_space();
    if (at >= text.size() || text[at] != ',') broken("a point lacks its commas");
    ++at;
  }
};

// The body's levels, least detailed first (the record's order), or the one
// mesh of a body without levels.
std::vector<EngineObject*> body_levels(SceneNode* model) {
  // Only the first mesh on the model's own node is looked at, not those of child nodes. No model
  // or no mesh gives an empty vector, which the suspension reader treats as fatal.
  std::vector<EngineObject*> out;
  if (!model || model->meshes.head.next->next == nullptr) return out;
  auto* first = static_cast<EngineObject*>(model->meshes.head.next->data);
  if (first->lod) {
    for (int i = 0; i < first->lod->level_count; ++i) out.push_back(first->lod->meshes[i]);
  } else {
    out.push_back(first);
  }
  return out;
}

// Each face has three corners, so a mesh of 200 faces can hold no more than 600 different
// vertices. The reader uses this to refuse an absurd count before it starts on the points.
int distinct_vertex_bound(const EngineObject* o) { return o->face_count * 3; }

void load_suspension(NewrenderSlot& slot, const std::string& path, const char* car) {
  FILE* f = fpi_fopen(path.c_str(), "rt");
  // A car without a suspension file is allowed: the slot keeps the cleared state that
  // `newrender_load_car_model` gave it.
  if (!f) return;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  // Closed before the parse, which may end in a fatal error.
  fpi_fclose(f);
  newrender_read_suspension(slot, text, path.c_str(), car);
}

}  // namespace

// The text is a run of levels: a name ending in the level's digit, then for each wheel a point
// count and that many points written x, y, z. Commas stand only inside a point, not between
// points. Each point is resolved to a vertex of that level's mesh, and the slot keeps the vertex
// pointers with their rest positions.
void newrender_read_suspension(NewrenderSlot& slot, const std::string& text, const char* path_text,
                               const char* car) {
  const std::string path = path_text;
  newrender_free_suspension(slot);
  const std::vector<EngineObject*> levels = body_levels(slot.model);
  if (levels.empty())
    ETRACE_FATAL("Suspension file %s belongs to a model without a body", path.c_str());
  const int count = int(levels.size());
  slot.suspension.assign(size_t(count), NewrenderSuspensionLevel{});
  // The file numbers levels from the most detailed, while `body_levels` starts with the least
  // detailed, so the order is turned round. With 3 levels, file level 0 is `levels[2]` and file
  // level 2 is `levels[0]`.
  for (int d = 0; d < count; ++d) slot.suspension[size_t(d)].mesh = levels[size_t(count - 1 - d)];
  slot.has_suspension = true;

  SusReader r{text, 0, path.c_str()};
  while (!r.at_end()) {
    const std::string word = r.word();
    const char last = word.back();
    if (!std::isdigit(static_cast<unsigned char>(last)))
      ETRACE_FATAL("Last character of string '%s' is not a digit\n%s, line %d", word.c_str(),
                   path.c_str(), r.line());
    // Only the last character counts, so the level is 0 to 9 and a name ending in 12 means level
    // 2.
    const int d = last - '0';
    if (d >= count)
      ETRACE_FATAL("Suspension file %s names lod level %d of a body with %d levels\nline %d",
                   path.c_str(), d, count, r.line());
    NewrenderSuspensionLevel& level = slot.suspension[size_t(d)];
    for (int w = 0; w < kCarWheels; ++w) {
      const long points = r.integer();
      if (points < 0 || points > distinct_vertex_bound(level.mesh))
        ETRACE_FATAL(
            "Suspension file %s: %ld points for wheel %d of lod level %d, the mesh has at most "
            "%d\nline %d",
            path.c_str(), points, w, d, distinct_vertex_bound(level.mesh), r.line());
      NewrenderWheelPoints& wp = level.wheels[w];
      // Clearing first means that a level named twice keeps the points of its later entry instead
      // of both sets.
      wp.vertices.clear();
      wp.rest.clear();
      for (long i = 0; i < points; ++i) {
        Vector3 p;
        p.x = r.real();
        r.comma();
        p.y = r.real();
        r.comma();
        p.z = r.real();
        EngineVertex* v = newrender_find_vertex(level.mesh, p);
        if (!v)
          ETRACE_FATAL(
              "Couldn't find point in suspension file for %s (lod level %d, wheel %d, point "
              "%d)\n%s, line %d",
              car, d, w, int(i), path.c_str(), r.line());
        wp.vertices.push_back(v);
        // Stores the mesh's own position, not the file's, which may differ slightly within the
        // match distance. Restoring a rest position thus gives back the exact original shape.
        wp.rest.push_back(v->position);
      }
    }
  }
}

NewrenderState& newrender_state() { return g; }
const NewrenderNeighbours& newrender_neighbours() { return hooks; }
const NewrenderNeighbours& newrender_get_neighbours() { return hooks; }

void newrender_set_neighbours(const NewrenderNeighbours* n) {
  hook_record_install("NewrenderNeighbours", &hooks, n, kDefaults);
}

namespace {

// Runs from `newrender_init`, and from track set-up or car loading when the lists are not ready.
void make_lists() {
  QS2_MatrixHooksReset();
  // The lists' nodes live in the engine's pool, which a shutdown frees: a
  // start begins with empty lists, whatever an earlier run in this process
  // left.
  QS2_ListInit(&g.track_objects);
  for (NewrenderSlot& s : g.slots) QS2_ListInit(&s.objects);
  // The freeing code tests this flag, because walking a list head that was never initialised would
  // follow an invalid pointer.
  g.lists_ready = true;
  // Far enough back that a fresh car does not count as recently drawn: at frame 0 the difference
  // is 1000, well above the limit of 2.
  for (NewrenderSlot& s : g.slots) s.last_seen = s.drawn_frame = -1000;
}

}  // namespace

void newrender_init() {
  // A start begins with no scene and the record's first values, whatever an
  // earlier run in this process left (the installed neighbours stay).
  g.~NewrenderState();
  // Built in the same storage, so a reference obtained from `newrender_state` still names the live
  // record. Nodes and objects are not freed here; that is the work of `newrender_end_race`.
  new (&g) NewrenderState();
  make_lists();
}

// Writes an empty string when the last path component has no dot, and callers test for that. A dot
// in a folder name is not taken for an extension. The result is cut to fit `size`.
void newrender_replace_extension(const char* path, const char* extension, char* out, int size) {
  if (size <= 0) return;
  out[0] = '\0';
  const char* component = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') component = p + 1;
  const char* dot = std::strrchr(component, '.');
  if (!dot) return;
  // Counts the dot in, so `extension` is given without one. For cars\body.mdl the dot is at index
  // 9 and the stem is 10 characters, giving cars\body.sus.
  const int stem = int(dot - path) + 1;
  std::snprintf(out, size_t(size), "%.*s%s", stem, path, extension);
}

void newrender_setup_track(const char* track, float dryness) {
  if (!g.lists_ready) make_lists();
  // A scene that was never ended goes first.
  if (g.track_root) newrender_end_race();
  // Car tags, gamma and the car count.
  store_push_section(main_store, "game logic options");
  g.car_tags = store_get_int(main_store, "car tags", 1);
  store_pop_section(main_store);
  {
    RootSection root(main_store);
    D3D8_SetGamma(store_get_float(main_store, "gamma setting", 1.0f) +
                  store_get_float(main_store, "race relative gamma", 0.0f));
  }
  D3D8_SetCarCount(kNewrenderSlots);
  // The session made the dryness and set the grip's wetness itself.
  if (!std::isfinite(dryness)) dryness = 1.0f;
  // The finite check has to come first, since clamping leaves a NaN as it is. The wetness passed
  // on below, 1 - dryness, then also lies in 0..1.
  dryness = std::clamp(dryness, 0.0f, 1.0f);

  const int index = tracklist_get_track_index(track);
  const char* name = tracklist_names[size_t(index)].c_str();
  {
    RootSection root(main_store);
    store_set_string(main_store, "track data source", name);
  }
  update_linked_track_flag();
  // Copied right after the refresh. The copy decides the far plane, the surface remap, the loading
  // screen's argument and the fog distances.
  g.linked = linked_track_flag;
  if (g.linked) D3D8_SetFarPlane(15000.0f);
  QS2_SetSurfaceRemap(g.linked);
  hooks.show_loading_screen(g.linked);

  read_options();

  Store* ts = tracklist_stores[size_t(index)];
  std::string model;
  float fog_start = 0.0f, fog_stop = 0.0f;
  std::string alpha_name;
  {
    RootSection root(ts);
    // The same key is read again below with another default. When it is absent, culling is
    // practically unlimited at 1e8 while the fog stop becomes 0.
    g.far_cull = store_get_float(ts, "fog stop", 1e8f);
    int count = 0;
    // Needs exactly four numbers, placed from the highest byte down: 1, 0.5, 0.5, 0.5 gives
    // 0xFF7F7F7F. Any other count falls back to the fixed grey.
    const float* ambient = store_get_float_array(ts, "ambient", &count, nullptr);
    if (ambient && count == 4)
      D3D8_SetAmbient(uint32_t(colour_byte(ambient[0])) << 24 |
                      uint32_t(colour_byte(ambient[1])) << 16 |
                      uint32_t(colour_byte(ambient[2])) << 8 | colour_byte(ambient[3]));
    else
      D3D8_SetAmbient(0x606060);
    model =
        format_path(data_dir, "tracks\\", name) + "\\" + store_get_string(ts, "qs2 filename", "");
    count = 0;
    const int* sky = store_get_int_array(ts, "sky colour", &count, nullptr);
    if (!sky || count < 3) ETRACE_FATAL("registry error:\nmissing 'sky colour'");
    // Clamping keeps each part within its byte; a larger number would carry into the next one.
    const auto c = [&](int i) { return uint32_t(std::clamp(sky[i], 0, 255)); };
    // The first stored number goes to the lowest byte: 10, 20, 30 gives 0xFF1E140A.
    g.sky_colour = 0xFF000000u + c(2) * 65536u + c(1) * 256u + c(0);
    D3D8_SetClearColour(g.sky_colour);
    fog_start = store_get_float(ts, "fog start", 0.0f);
    fog_stop = store_get_float(ts, "fog stop", 0.0f);
    if (const char* a = store_get_string(ts, "genalpha file", nullptr)) alpha_name = a;
  }
  QS2_SetFarCullDistance(g.far_cull);

  setup_mirror();

  // Replaces only the fog distances; `g.far_cull` keeps the track's own value.
  if (g.linked) fog_start = 10000.0f, fog_stop = 70000.0f;
  // The stop is shortened by a quarter as well as scaled. The linked values 10000 and 70000 become
  // 100 and 525.
  D3D8_SetFog(g.sky_colour, fog_start * 0.01f, fog_stop * 0.01f * 0.75f);

  const std::string folder = format_path(data_dir, "tracks\\", name);
  // The texture folder is one engine-wide setting that car loading changes too, so it is set anew
  // before each model load.
  QS2_SetTextureFolder((folder + "\\textures").c_str());
  QS2_SetTerrainFolder((folder + "\\terrains").c_str());
  etrace_queue_line("track filename is %s\n", model.c_str());

  // The visibility cells of an earlier scene would keep this track's away.
  QS2_VisFree();
  g.track_root = QS2_CreateNode(nullptr, "track");
  SceneNode* loaded = QS2_GetDriver()->LoadMesh(g.track_root, model.c_str(), &g.view_hierarchy, 1);
  // A model that did not load leaves the object list empty.
  if (loaded) collect_objects(loaded, &g.track_objects);
  // The surface is chosen by the wetness the session made the dryness from.
  hooks.terrain_prepare_track(name, index, 1.0f - dryness);
  // The node tree stays until the race ends: the view-hierarchy draw writes
  // each object's node matrix every frame.
  QS2_ResetAuxList();
  hooks.exhaust_init();
  hooks.skidmark_init();

  // A track that names no alpha file uses the model's own path with the extension alp.
  if (alpha_name.empty()) {
    char alp[600];
    newrender_replace_extension(model.c_str(), "alp", alp, int(sizeof alp));
    alpha_name = alp;
  }
  // A model name without an extension leaves the name empty, and then no load is tried.
  g.alpha_loaded = !alpha_name.empty() && D3D8_LoadAlphaMeshes(alpha_name.c_str()) != 0;
}

// Returns the first vertex in face order that lies within 0.01 units, not the nearest one. An
// offset of 0.005 on all three axes gives 0.000075 and matches; 0.006 gives 0.000108 and does not.
// Vertices shared by faces are simply tested again.
EngineVertex* newrender_find_vertex(EngineObject* o, const Vector3& p) {
  if (!o) return nullptr;
  for (int i = 0; i < o->face_count; ++i)
    for (EngineVertex* v : o->faces[i].vertex) {
      const float dx = v->position.x - p.x, dy = v->position.y - p.y, dz = v->position.z - p.z;
      if (dx * dx + dy * dy + dz * dz < kVertexMatch) return v;
    }
  return nullptr;
}

// The points hold pointers into the mesh's vertices, so they have to be dropped whenever the
// slot's model is replaced or freed.
void newrender_free_suspension(NewrenderSlot& slot) {
  slot.suspension.clear();
  slot.has_suspension = false;
  // The recorded extensions belong to the dropped vertices; newly loaded ones start at rest.
  for (float& e : slot.applied_extension) e = 0.0f;
}

// Fills one slot with a car's model, objects and suspension points. The caller must have put the
// wanted skin into the store under "skin data source" beforehand, because only the car's name is
// written here.
void newrender_load_car_model(const char* car, int slot_number) {
  if (!g.lists_ready) make_lists();
  if (slot_number < 0 || slot_number >= kNewrenderSlots)
    ETRACE_FATAL("Car slot %d does not exist", slot_number);
  NewrenderSlot& slot = g.slots[slot_number];
  const int index = carlist_get_car_index(car);
  const char* name = carlist_names[size_t(index)].c_str();
  std::string skin;
  {
    RootSection root(main_store);
    store_set_string(main_store, "car data source", name);
    const char* s = store_get_string(main_store, "skin data source", nullptr);
    if (!s) ETRACE_FATAL("registry error:\nmissing 'skin data source'");
    skin = s;
  }
  // The skin is looked up before its name reaches a path.
  const int skin_index = skinlist_get_skin_index(skin.c_str());
  const char* skin_name = skinlist_names[size_t(skin_index)].c_str();

  Store* cs = carlist_stores[size_t(index)];
  std::string file;
  {
    RootSection root(cs);
    const char* f = store_get_string(cs, "qs2 filename", nullptr);
    if (!f) ETRACE_FATAL("registry error:\nmissing 'qs2 filename'");
    file = f;
    slot.height_adjust = store_get_float(cs, "visual height adjust", 0.0f);
    slot.x_rotation = store_get_float(cs, "x axis rotation", 0.0f);
  }

  // A second load into a slot replaces the first.
  if (slot.root) {
    free_objects(&slot.objects);
    free_node(slot.root);
    // The model was part of the tree just freed, so this pointer is cleared by hand.
    slot.model = nullptr;
  }
  // Needed even for a first load: when the new car has no suspension file, nothing later would
  // clear the old points.
  newrender_free_suspension(slot);

  QS2_SetTextureFolder((format_path(data_dir, "skins\\", skin_name) + "\\textures").c_str());
  const std::string path = format_path(data_dir, "cars\\", name) + "\\" + file;
  const char* body = nullptr;
  const char* alpha = nullptr;
  // The overrides are engine-wide. They are set for this one mesh and removed right after the
  // load, so the next model does not wear this car's paint.
  if (hooks.skin_textures(slot_number, &body, &alpha)) QS2_SetTextureOverrides(body, alpha);
  slot.root = QS2_CreateNode(nullptr, "car");
  slot.model = QS2_GetDriver()->LoadMesh(slot.root, path.c_str(), nullptr, 0);
  QS2_SetTextureOverrides(nullptr, nullptr);
  if (slot.model) collect_objects(slot.model, &slot.objects);

  char sus[600];
  newrender_replace_extension(path.c_str(), "sus", sus, int(sizeof sus));
  if (sus[0]) load_suspension(slot, sus, name);

  // Scales return to their defaults with each load, so `newrender_set_wheel_scale` has to be
  // called after it.
  for (NewrenderWheelScale& w : slot.wheels) w = NewrenderWheelScale{};
}

// Ends the loading phase: creates the player's cockpit if there is one, then the textures and
// scene resources. A spectator gets neither a cockpit nor a display class.
void newrender_start_race(int spectator) {
  g.spectator = spectator;
  if (!spectator) {
    const char* skin = nullptr;
    {
      RootSection root(main_store);
      skin = store_get_string(main_store, "skin data source", nullptr);
    }
    if (skin && skinlist_find_skin(skin) >= 0) {
      const int car = carlist_find_car(skinlist_get_car(skin));
      if (car >= 0) {
        const int type = carlist_get_vehicle_type(car);
        // The cockpit wears the player's composed paint: without it (no
        // skin code yet) there is no cockpit model to dress.
        const char* body = nullptr;
        const char* alpha = nullptr;
        // Without a player car (a negative number) the paint of slot 0 is asked for.
        if (hooks.skin_textures(car_player >= 0 ? car_player : 0, &body, &alpha))
          D3D8_CreateCockpit(type);
        // Set whether or not a cockpit was created.
        hooks.hud_set_car_class(type);
      }
    }
  }
  // Comes after the track, the cars and the cockpit, so that the textures they asked for are
  // included.
  QS2_GetDriver()->LoadTextures();
  QS2_FreeNameTables();
  D3D8_CreateSceneResources();
  // `newrender_next_stamp` counts on from the engine's current number, so its stamps do not repeat
  // the one in use.
  g.draw_stamp = QS2_GetFrameNumber();
}

// Frees cars, track and visibility data. It also runs from track set-up and shutdown, possibly
// with nothing loaded, so the lists are touched only when ready and the freed pointers are set to
// null.
void newrender_end_race() {
  for (NewrenderSlot& s : g.slots) {
    newrender_free_suspension(s);
    if (g.lists_ready) free_objects(&s.objects);
    free_node(s.root);
    s.model = nullptr;
    s.visible = 0;
  }
  if (g.lists_ready) free_objects(&g.track_objects);
  free_node(g.track_root);
  QS2_FreeViewHierarchy(g.view_hierarchy);
  g.view_hierarchy = nullptr;
  QS2_VisFree();
  g.alpha_loaded = false;
  g.frame_counter = 0;
}

// With `free_meshes` at 0 only the list is emptied and the objects stay alive for whoever else
// holds them.
void newrender_free_car_model(PoolList* list, int free_meshes) {
  if (!list) return;
  if (free_meshes)
    for (PoolListNode* n = list->head.next; n->next; n = n->next)
      QS2_FreeObject(static_cast<EngineObject*>(n->data));
  QS2_ListEmpty(list);
}

void newrender_shutdown() {
  // Frees the meshes that belong to level records. `collect_objects` kept those out of the lists,
  // so the race end below does not free them a second time.
  QS2_LodFreeAll();
  // A race still on the screen when the program quits is freed while the
  // engine's pool, which holds its lists' nodes, still exists.
  newrender_end_race();
  // Makes the next track or car load build fresh lists instead of using nodes of a pool that is
  // gone.
  g.lists_ready = false;
}

void newrender_reset_debug_marks() {}

// Ignores a slot or wheel out of range. The offset is how much the radius grows over the base
// scale: with base 1.0, scale 1.2 and a radius of 0.3 it is 0.06.
void newrender_set_wheel_scale(int slot, int wheel, float base_radius_scale, float radius_scale,
                               float width_scale) {
  if (slot < 0 || slot >= kNewrenderSlots || wheel < 0 || wheel >= kCarWheels) return;
  NewrenderWheelScale& w = g.slots[slot].wheels[wheel];
  w.radius = radius_scale;
  w.width = width_scale;
  float r = 0.0f;
  // Slots from `kCarSlots` on have no car record, so their radius stays 0 and so does the offset.
  if (slot < kCarSlots) car_get_wheel_radius(&cars[slot], wheel, &r);
  w.offset = (radius_scale - base_radius_scale) * r;
}

// A power of exactly 0 gives the default material even when a colour is passed. Otherwise four
// numbers are taken as the colour, and a missing colour or another count gives 0.3 throughout with
// power 50, in place of the caller's power.
void newrender_make_material(NewrenderMaterial* out, const float* colour, int count, float power) {
  if (!out) return;
  if (power == 0.0f) {
    *out = NewrenderMaterial{};
  } else if (colour && count == 4) {
    *out = {colour[0], colour[1], colour[2], colour[3], power};
  } else {
    *out = {0.3f, 0.3f, 0.3f, 0.3f, 50.0f};
  }
}

void newrender_set_body_material(int slot, const float* colour, int count, float power) {
  if (slot >= 0 && slot < kNewrenderSlots)
    newrender_make_material(&g.slots[slot].body, colour, count, power);
}

void newrender_set_second_material(int slot, const float* colour, int count, float power) {
  if (slot >= 0 && slot < kNewrenderSlots)
    newrender_make_material(&g.slots[slot].second, colour, count, power);
}

void newrender_set_victory_lap(int on) { g.victory_lap = on; }
void newrender_set_replay_playback(int on) { g.replay_playback = on; }
void newrender_set_mirror_allowed(int on) { g.mirror_allowed = on; }
void newrender_set_capture_request(int request) { g.capture = request; }
void newrender_set_mirror_enabled(int on) { g.mirror.enabled = on; }
int newrender_capture_pending() { return g.capture != 0; }

const NewrenderMirror& newrender_get_mirror() { return g.mirror; }
uint32_t newrender_get_sky_colour() { return g.sky_colour; }
int newrender_get_frame_counter() { return g.frame_counter; }
void newrender_get_car_counts(int counts[3]) {
  for (int i = 0; i < 3; ++i) counts[i] = g.car_counts[i];
}
int newrender_car_visible(int slot) {
  return slot >= 0 && slot < kNewrenderSlots ? g.slots[slot].visible : 0;
}
int newrender_car_drawn_recently(int slot) {
  return slot >= 0 && slot < kNewrenderSlots && g.frame_counter - g.slots[slot].drawn_frame <= 2;
}
// A slot out of range answers with the same -1000 that a car not yet seen starts with.
int newrender_car_last_seen(int slot) {
  return slot >= 0 && slot < kNewrenderSlots ? g.slots[slot].last_seen : -1000;
}
SceneNode* newrender_get_car_model(int slot) {
  return slot >= 0 && slot < kNewrenderSlots ? g.slots[slot].model : nullptr;
}
int newrender_get_car_detail() { return g.car_detail; }
int newrender_shadows_on() { return g.shadows; }

// Raises the counter before using it and gives the engine the same number, so each call starts a
// new stamp.
int newrender_next_stamp() {
  QS2_SetFrameNumber(++g.draw_stamp);
  return g.draw_stamp;
}

// Unlike `newrender_init` this also puts the default neighbours back, and it leaves the lists to
// be made by the next load.
void newrender_test_reset() {
  g.~NewrenderState();
  new (&g) NewrenderState();
  hooks = kDefaults;
}
