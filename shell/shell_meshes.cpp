#include "shell/shell_meshes.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "QS2/engine.h"
#include "QS2/lod.h"
#include "QS2/pool_list.h"
#include "QS2/render_driver.h"
#include "QS2/scene.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "QS2DriverDirect3D8/d3d8_mesh.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "core/etrace.h"
#include "presentation/skin.h"
#include "shell/input_hook.h"
#include "shell/shell_internal.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr int kCarWheels = 4;
// The tyre sizes a car's wheel models are made for (front left .. rear right).
constexpr float kDefaultTyreSize[kCarWheels] = {84.0f, 84.5f, 96.0f, 105.0f};
// Degrees per second to radians per millisecond.
constexpr float kTurnPerMs = 0.0031415927f * 0.0055555557f;
// The camera animation turns 0.3926991 x 0.0055555557 radians a millisecond
// of frame time, clamped to 5 .. 50 ms; it ends within 0.999 of the target.
constexpr float kCameraTurnPerMs = 0.3926991f * 0.0055555557f;
constexpr float kCameraDone = 0.999f;
// The eye stands this many model radii from the model's middle.
constexpr float kEyeRadii = 1.5f;

struct Registration {
  std::string make, file, skin_folder;
  bool is_car = false, is_chassis = false, is_preview = false;
};

struct Loaded {
  SceneNode* root = nullptr;
  SceneNode* model = nullptr;
  std::vector<EngineObject*> objects;  // every object the load added but the levels of detail
  TextureRef first_texture = -1;
  float radius = 1.0f;
  Matrix4 wheels[kCarWheels];
  int wheel_count = 0;
  Matrix4 chassis[5];
  bool has_chassis = false;
  // The paint its first texture holds: the group of the view that put it
  // there and the skin ("" before any). Views of several groups share a
  // model (the yard's and the garage's), so a view's own last skin does
  // not tell what the model wears now.
  std::string paint;
};

std::vector<Registration> g_registered;
bool g_keep_textures = false;   // the next car view refresh keeps the composed paint
std::vector<Loaded*> g_loaded;  // parallel to g_registered after the load

ShellState& sh() { return shell_state(); }
const char* data_dir() { return sh().hooks.data_dir ? sh().hooks.data_dir : ""; }

bool contains_nocase(const std::string& text, const char* part) {
  std::string a = text, b = part;
  for (char& c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : b) c = char(std::tolower(static_cast<unsigned char>(c)));
  return a.find(b) != std::string::npos;
}

void collect(SceneNode* node, std::vector<EngineObject*>* list, float* radius, TextureRef* first) {
  for (PoolListNode* n = node->meshes.head.next; n->next; n = n->next) {
    auto* o = static_cast<EngineObject*>(n->data);
    *radius = std::max(*radius, std::hypot(o->centre[0], o->centre[1], o->centre[2]) + o->radius);
    if (*first < 0 && o->texture_count > 0 && o->textures) *first = o->textures[0];
    if (!o->lod) list->push_back(o);
  }
  for (PoolListNode* n = node->children.head.next; n->next; n = n->next)
    collect(static_cast<SceneNode*>(n->data), list, radius, first);
}

void draw_node(SceneNode* node) {
  const RenderDriver* d = QS2_GetDriver();
  if (!d || !d->RenderObject) return;
  for (PoolListNode* n = node->meshes.head.next; n->next; n = n->next) {
    auto* o = static_cast<EngineObject*>(n->data);
    if (o->lod) {
      const LodRecord* r = o->lod;
      // Every level sits in the list: the most detailed is drawn, once.
      if (o != r->meshes[0]) continue;
      d->RenderObject(r->meshes[r->level_count - 1]);
    } else {
      d->RenderObject(o);
    }
  }
}

Matrix4 identity() {
  Matrix4 m;
  QS2_MatrixIdentity(&m);
  return m;
}

Matrix4 rotation_y(float a) {
  Matrix4 m = identity();
  m.m[0][0] = std::cos(a);
  m.m[0][2] = -std::sin(a);
  m.m[2][0] = std::sin(a);
  m.m[2][2] = std::cos(a);
  return m;
}

Matrix4 rotation_x(float a) {
  Matrix4 m = identity();
  m.m[1][1] = std::cos(a);
  m.m[1][2] = std::sin(a);
  m.m[2][1] = -std::sin(a);
  m.m[2][2] = std::cos(a);
  return m;
}

// A car's wheels at their wheelbase positions: the car's own parameters
// first, then the global ones (the race reads them in that order).
void car_wheels(const Registration& r, Loaded* l) {
  Store* params = store_create();
  const std::string own =
      format_temp("%scars\\%s\\data\\default\\params.str", data_dir(), r.make.c_str());
  const std::string global = std::string(data_dir()) + "global_cars\\params.str";
  if (!fpi_file_exists(own.c_str())) {
    store_free(params);
    ETRACE_FATAL("Car parameters file does not exist for car %s:\n'%s'", r.make.c_str(),
                 own.c_str());
  }
  for (const std::string& path : {global, own}) {
    if (path == global && !fpi_file_exists(path.c_str())) continue;
    if (store_load_file(params, path.c_str()) != 0) {
      const std::string why = store_error_text(store_get_error(params));
      store_free(params);
      ETRACE_FATAL("registry restore error restoring file '%s':\n%s", path.c_str(), why.c_str());
    }
  }
  store_push_section(params, "");
  int front_n = 0, back_n = 0, radii_n = 0;
  const float* front = store_get_float_array(params, "wheelbase front", &front_n, nullptr);
  const float* back = store_get_float_array(params, "wheelbase back", &back_n, nullptr);
  const float* radii = store_get_float_array(params, "wheel radii", &radii_n, nullptr);
  const char* bad = !front || front_n < 2   ? "wheelbase front"
                    : !back || back_n < 2   ? "wheelbase back"
                    : !radii || radii_n < 2 ? "wheel radii"
                                            : nullptr;
  if (bad) {
    store_free(params);
    ETRACE_FATAL("car parameters registry error:\ninvalid '%s'", bad);
  }
  const int car = carlist_find_car(r.make.c_str());
  float x_rotation = 0.0f, height_adjust = 0.0f;
  if (car >= 0 && size_t(car) < carlist_stores.size() && carlist_stores[size_t(car)]) {
    Store* cs = carlist_stores[size_t(car)];
    store_push_section(cs, "");
    x_rotation = store_get_float(cs, "x axis rotation", 0.0f);
    height_adjust = store_get_float(cs, "visual height adjust", 0.0f);
    store_pop_section(cs);
  }
  // The shop's tyres: each wheel scaled along its axle from the default
  // tyre size to the car's circumference and width, and lifted so that it
  // stands on the same ground.
  float circumference[2] = {0, 0}, width_factor = 1.0f;
  const bool sized = sh().hooks.car_wheel_sizes &&
                     sh().hooks.car_wheel_sizes(r.make.c_str(), &circumference[0],
                                                &circumference[1], &width_factor) != 0 &&
                     circumference[0] > 0.0f && circumference[1] > 0.0f;
  const float* axles[2] = {front, back};
  const int sizes[2] = {front_n, back_n};
  for (int axle = 0; axle < 2; ++axle) {
    const float* p = axles[axle];
    const float y = p[1], z = sizes[axle] > 2 ? p[2] : 0.0f;
    for (int side = 0; side < 2; ++side) {
      const int wheel = axle * 2 + side;
      Matrix4 m = identity();
      float lift = 0.0f;
      if (sized) {
        const float scale = kDefaultTyreSize[wheel] * 1.05f / circumference[axle];
        m.m[0][0] = scale * width_factor;
        lift = (scale - 1.0f) * radii[axle] - height_adjust - 0.65f;
      }
      m.m[3][0] = side == 0 ? -p[0] : p[0];
      m.m[3][1] = y + lift;
      m.m[3][2] = z;
      const Matrix4 turn = rotation_x(-x_rotation);
      QS2_MatrixMultiply(&l->wheels[wheel], &m, &turn);
    }
  }
  l->wheel_count = kCarWheels;
  store_free(params);
}

Loaded* load_one(const Registration& r) {
  const RenderDriver* d = QS2_GetDriver();
  if (!d || !d->LoadMesh) return nullptr;
  const std::string path = std::string(data_dir()) + r.file;
  if (!fpi_file_exists(path.c_str())) {
    debug_print("menu model %s is missing\n", path.c_str());
    return nullptr;
  }
  QS2_SetTerrainFolder((std::string(data_dir()) + "shell\\terrains").c_str());
  std::string folder = std::string(data_dir()) + r.skin_folder;
  // A car whose section names its paint without a folder takes the rest of
  // its textures from a skin of its make, as the race does.
  if (r.is_car && r.skin_folder.empty())
    if (const char* skin = skinlist_find_skin_for_car(r.make.c_str()))
      folder = format_temp("%sskins\\%s\\textures", data_dir(), skin);
  QS2_SetTextureFolder(folder.c_str());
  const char* body = nullptr;
  const char* alpha = nullptr;
  if (r.is_car && skin_textures(0, &body, &alpha)) QS2_SetTextureOverrides(body, alpha);
  if (r.is_preview) QS2_SetTextureFolder((std::string(data_dir()) + "shell\\textures").c_str());
  auto* l = new Loaded;
  l->root = QS2_CreateNode(nullptr, "shellmesh");
  l->model = d->LoadMesh(l->root, path.c_str(), nullptr, 1);
  QS2_SetTextureOverrides(nullptr, nullptr);
  if (l->model) collect(l->model, &l->objects, &l->radius, &l->first_texture);
  // A car's first texture is its paint: the composed body that replaced its
  // own (texture references are the name table's indexes).
  if (r.is_car && body)
    if (const TextureNameTable* t = QS2_GetTextureNameTable(); t && t->names)
      for (int i = 0; i < t->count; ++i)
        if (std::strcmp(t->names[i], body) == 0) l->first_texture = i;
  if (r.is_car) car_wheels(r, l);
  if (r.is_chassis) {
    const int cls = contains_nocase(r.file, "ps_") ? 0 : contains_nocase(r.file, "lm_") ? 1 : 2;
    qsshell_wheel_transform(l->chassis, cls);
    l->has_chassis = true;
  }
  return l;
}

void free_one(Loaded* l) {
  if (!l) return;
  for (EngineObject* o : l->objects) QS2_FreeObject(o);
  if (l->root) {
    QS2_FreeNodeTree(l->root, 0);
    delete l->root;
  }
  delete l;
}

ShellControl& view(int control, const char* fault) {
  ShellControl& c = sh().controls.at(size_t(control));
  if (c.type != kControlMeshView) ETRACE_FATAL("%s", fault);
  return c;
}

void normalise(float v[3]) {
  const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (n > 0) {
    v[0] /= n;
    v[1] /= n;
    v[2] /= n;
  } else {
    v[0] = v[1] = 0;
    v[2] = 1;
  }
}

std::vector<std::string> group_list(Store* s, const char* group, bool* found) {
  store_push_section(s, "group sections");
  int n = 0;
  const char* const* v = store_get_string_array(s, group, &n, nullptr);
  *found = v != nullptr;
  std::vector<std::string> out;
  for (int i = 0; v && i < n; ++i) out.emplace_back(v[i] ? v[i] : "");
  store_pop_section(s);
  return out;
}

int group_position(Store* s, const char* group) {
  store_push_section(s, "group index");
  const int v = store_get_int(s, group, 0);
  store_pop_section(s);
  return v;
}

}  // namespace

int qsshell_register_mesh(const char* car_make, const char* mesh_file, const char* skin_folder) {
  const std::string file = mesh_file ? mesh_file : "";
  for (size_t i = 0; i < g_registered.size(); ++i)
    if (strcasecmp(g_registered[i].file.c_str(), file.c_str()) == 0) return int(i);
  Registration r;
  r.make = car_make ? car_make : "";
  r.file = file;
  r.skin_folder = skin_folder ? skin_folder : "";
  r.is_car = car_make != nullptr && car_make[0] != '\0';
  r.is_chassis = contains_nocase(file, "chassis.qs2");
  r.is_preview = contains_nocase(file, "preview.qs2");
  g_registered.push_back(r);
  return int(g_registered.size()) - 1;
}

void qsshell_meshes_reset() {
  qsshell_free_meshes();
  g_registered.clear();
  g_keep_textures = false;
}

void qsshell_load_meshes() {
  qsshell_load_tuning_store();
  qsshell_free_meshes();
  g_loaded.assign(g_registered.size(), nullptr);
  for (size_t i = 0; i < g_registered.size(); ++i) g_loaded[i] = load_one(g_registered[i]);
}

void qsshell_free_meshes() {
  // The driver's drawable meshes go first, so no mesh list keeps a field of
  // an object freed below.
  if (!g_loaded.empty()) D3D8_FreeAllMeshes();
  for (Loaded* l : g_loaded) free_one(l);
  // Their levels of detail belong to the engine's records (as a race's do,
  // which the race frees at its end): in the menus those are the models'.
  if (!g_loaded.empty()) QS2_LodFreeAll();
  g_loaded.clear();
}

int qsshell_mesh_count() { return int(g_registered.size()); }
int qsshell_mesh_loaded(int mesh) {
  return mesh >= 0 && size_t(mesh) < g_loaded.size() && g_loaded[size_t(mesh)] &&
                 g_loaded[size_t(mesh)]->model
             ? 1
             : 0;
}

void qsshell_draw_mesh(int mesh) {
  if (!qsshell_mesh_loaded(mesh)) return;
  const Loaded& l = *g_loaded[size_t(mesh)];
  const Registration& r = g_registered[size_t(mesh)];
  const Matrix4 model = D3D8_GetWorld();
  draw_node(l.model);
  int k = 0;
  for (PoolListNode* n = l.model->children.head.next; n->next; n = n->next, ++k) {
    auto* part = static_cast<SceneNode*>(n->data);
    Matrix4 world = model;
    if (k < kCarWheels && r.is_car && l.wheel_count == kCarWheels)
      QS2_MatrixMultiply(&world, &l.wheels[k], &model);
    else if (k < kCarWheels && l.has_chassis) {
      // The tuning page's wheels follow its toe, spacing and tyre values.
      Matrix4 wheel = l.chassis[k];
      if (sh().hooks.tuning_wheel_transform)
        sh().hooks.tuning_wheel_transform(k, &wheel, &l.chassis[k]);
      QS2_MatrixMultiply(&world, &wheel, &model);
    }
    D3D8_SetWorldMatrix(&world);
    draw_node(part);
  }
  D3D8_SetWorldMatrix(&model);
}

void qsshell_mesh_view_load(int control) {
  ShellControl& c = sh().controls.at(size_t(control));
  const LoadedFields& f = c.def->fields;
  Store* s = sh().store;
  c.applies_skin = c.def->name != "meshChassis";
  c.angle = 0;
  c.speed = f.floats.size() > 0 ? f.floats[0] : 0.0f;
  for (int i = 0; i < 3; ++i)
    c.direction[i] = f.floats.size() > size_t(1 + i) ? -f.floats[1 + i] : 0;
  normalise(c.direction);
  c.animating = false;
  c.mesh = -1;
  c.skin.clear();
  if (!s) return;
  const char* group = f.texts[0].c_str();
  bool found = false;
  const std::vector<std::string> sections = group_list(s, group, &found);
  // A view whose group is not set up yet shows nothing until it is: the
  // page shows without its model, and the fault is traced.
  if (!found) {
    debug_print("cant find mesh group array for control %s\n", c.def->name.c_str());
    return;
  }
  const int position = group_position(s, group);
  for (size_t i = 0; i < sections.size(); ++i) {
    store_push_section(s, sections[i].c_str());
    const char* make = store_get_string(s, "car make", nullptr);
    const char* file = store_get_string(s, "mesh file", nullptr);
    const char* skin = store_get_string(s, "skin file", nullptr);
    if (!file) {
      store_pop_section(s);
      ETRACE_FATAL("error loading mesh file from group %s", group);
    }
    if (!skin) {
      store_pop_section(s);
      ETRACE_FATAL("error loading mesh skin from group %s", group);
    }
    const std::string skin_text = skin;
    const size_t cut = skin_text.rfind('\\');
    const std::string folder = cut == std::string::npos ? "" : skin_text.substr(0, cut);
    const int index = qsshell_register_mesh(make, file, folder.c_str());
    if (int(i) == position) c.mesh = index;
    store_pop_section(s);
  }
}

void qsshell_mesh_view_refresh(int control) {
  ShellControl& c = view(control, "attempted to meshReset a control that is not a mesh!!!");
  Store* s = sh().store;
  if (!s) return;
  const char* group = c.def->fields.texts[0].c_str();
  bool found = false;
  const std::vector<std::string> sections = group_list(s, group, &found);
  if (sections.empty()) {
    c.mesh = -1;
    return;
  }
  const int position = group_position(s, group);
  if (position < 0 || position >= int(sections.size()))
    ETRACE_FATAL("group index (%d) is outside of scope (%d) for group %s", position,
                 int(sections.size()), group);
  store_push_section(s, sections[size_t(position)].c_str());
  const char* file = store_get_string(s, "mesh file", nullptr);
  if (!file) {
    store_pop_section(s);
    ETRACE_FATAL("error retrieving mesh filename");
  }
  int mesh = -1;
  for (size_t i = 0; i < g_registered.size(); ++i)
    if (strcasecmp(g_registered[i].file.c_str(), file) == 0) mesh = int(i);
  if (mesh < 0) {
    // A model no view registered at the start: the page shows without it.
    debug_print("cant find mesh %s in mesh list\n", file);
    store_pop_section(s);
    c.mesh = -1;
    return;
  }
  c.mesh = mesh;
  const bool car = g_registered[size_t(mesh)].is_car;
  const char* skin = store_get_string(s, car ? "car skin" : "skin file", nullptr);
  if (!skin) {
    store_pop_section(s);
    ETRACE_FATAL("Error retrieving mesh skin.");
  }
  const std::string skin_name = skin;
  store_pop_section(s);
  const std::string paint = std::string(group) + "|" + skin_name;
  Loaded* l = qsshell_mesh_loaded(mesh) ? g_loaded[size_t(mesh)] : nullptr;
  if (!sh().force_refresh && skin_name == c.skin && (!l || l->paint == paint)) return;
  c.skin = skin_name;
  if (!c.applies_skin || !l) return;
  if (l->first_texture < 0) return;
  l->paint = paint;
  if (car) {
    // The car's paint composed again for the car on show, unless a page
    // has just composed it with the player's number and sponsor.
    const bool keep = g_keep_textures && D3D8_IsMemoryTexture("caralpha0.tex") &&
                      D3D8_IsMemoryTexture("car0.tex");
    if (keep) g_keep_textures = false;
    if (!keep && sh().hooks.compose_view_paint) {
      sh().hooks.compose_view_paint(group, skin_name.c_str());
    } else if (!keep) {
      skin_free_composed();
      skin_compose_textures(skin_name.c_str(), 0, -1, nullptr);
    }
    const char* body = nullptr;
    const char* alpha = nullptr;
    if (skin_textures(0, &body, &alpha) && body) D3D8_ReloadTexture(l->first_texture, body);
  } else {
    D3D8_ReloadTexture(l->first_texture, (std::string(data_dir()) + skin_name).c_str());
  }
}

void qsshell_mesh_view_hide(int) {}

void qsshell_mesh_view_draw(int control) {
  ShellControl& c = sh().controls.at(size_t(control));
  if (!qsshell_mesh_loaded(c.mesh)) return;
  const Loaded& l = *g_loaded[size_t(c.mesh)];
  int w = 640, h = 480;
  shell_screen_size(&w, &h);
  const int left = std::clamp(int(c.pixel.left), 0, w),
            right = std::clamp(int(c.pixel.right), 0, w);
  const int top = std::clamp(int(c.pixel.top), 0, h),
            bottom = std::clamp(int(c.pixel.bottom), 0, h);
  // A view without an area on the screen only registers its models.
  if (right <= left || bottom <= top) return;
  const RenderDriver* d = QS2_GetDriver();
  const auto state = [d](RenderStateCommand command) {
    if (d && d->SetState) d->SetState(command);
  };
  D3D8_SetViewport(left, top, right, bottom);
  state(kStateNormalFilter);
  if (sh().right != kPointerHeld && sh().right != kPointerPressed)
    c.angle += float(sh().frame_time) * c.speed * kTurnPerMs;
  if (c.animating) qsshell_mesh_view_animate_camera(control);
  const float distance = l.radius * kEyeRadii;
  const Vector3 eye{c.direction[0] * distance, c.direction[1] * distance,
                    c.direction[2] * distance};
  const Vector3 target{0, 0, 0}, up{0, 1, 0};
  D3D8_SetViewLookAt(&eye, &target, &up);
  D3D8_SelectLights(-1, 0, 0, 0);
  const Matrix4 turn = rotation_y(c.angle);
  D3D8_SetWorldMatrix(&turn);
  state(kStateDepthTestOn);
  state(kStateDepthWriteOn);
  state(kStateFogOff);
  state(kStateCullCounterClockwise);
  // The device's material: white diffuse, with the default shine.
  D3D8_SetSpecularMaterial(nullptr);
  // Each view draws its model once per engine frame.
  QS2_SetFrameNumber(QS2_GetFrameNumber() + 1);
  qsshell_draw_mesh(c.mesh);
  state(kStatePointFilter);
  D3D8_SetViewport(0, 0, w, h);
}

void qsshell_mesh_view_set_camera(int control, float x, float y, float z) {
  ShellControl& c = view(control, "set camera attempted on non-mesh control");
  c.target[0] = -x;
  c.target[1] = -y;
  c.target[2] = -z;
  normalise(c.target);
  c.animating = true;
  c.last_cosine = -2;
}

void qsshell_mesh_view_animate_camera(int control) {
  ShellControl& c = sh().controls.at(size_t(control));
  if (!c.animating) return;
  const float t = std::clamp(float(sh().frame_time), 5.0f, 50.0f);
  const float cosine = std::clamp(
      c.direction[0] * c.target[0] + c.direction[1] * c.target[1] + c.direction[2] * c.target[2],
      -1.0f, 1.0f);
  if (cosine > kCameraDone || cosine <= c.last_cosine) {
    for (int i = 0; i < 3; ++i) c.direction[i] = c.target[i];
    c.animating = false;
    return;
  }
  c.last_cosine = cosine;
  // Turn within the plane of the two directions, the shortest way round.
  const float between = std::acos(cosine);
  const float step = std::min(between, t * kCameraTurnPerMs);
  float ortho[3];
  for (int i = 0; i < 3; ++i) ortho[i] = c.target[i] - cosine * c.direction[i];
  normalise(ortho);
  for (int i = 0; i < 3; ++i)
    c.direction[i] = std::cos(step) * c.direction[i] + std::sin(step) * ortho[i];
  normalise(c.direction);
}

int qsshell_mesh_view_mesh(int control) { return sh().controls.at(size_t(control)).mesh; }
std::string qsshell_mesh_paint(int mesh) {
  return qsshell_mesh_loaded(mesh) ? g_loaded[size_t(mesh)]->paint : "";
}
float qsshell_mesh_view_angle(int control) { return sh().controls.at(size_t(control)).angle; }

void qsshell_mesh_views_changed() {
  sh().force_refresh = true;
  sh().store_changed = true;
}

void qsshell_mesh_views_keep_textures() {
  g_keep_textures = true;
  qsshell_mesh_views_changed();
}

bool qsshell_mesh_wheel(int mesh, int wheel, Matrix4* out) {
  if (!qsshell_mesh_loaded(mesh) || wheel < 0 || wheel >= kCarWheels) return false;
  const Loaded& l = *g_loaded[size_t(mesh)];
  if (l.wheel_count != kCarWheels) return false;
  *out = l.wheels[wheel];
  return true;
}
