/*
 * Keeps the engine's shared state in a single record and gives the rest of the program access to
 * it. Start-up copies a driver record into the entry points, then sets up the list pool, the scene
 * lists and the name tables; texture registration fills those tables, and a scene reset clears the
 * scene and blanks the names. Whether a list is emptied or linked up afresh hangs on one flag tied
 * to the life of the pool. A driver record has to be installed before start-up, and shutdown must
 * release the listed blocks before the pool that holds their nodes.
 */
#include "QS2/engine.h"
#include "core/hook_record.h"

#include <cstdlib>
#include <cstring>

#include "QS2/collision.h"
#include "QS2/lod.h"
#include "QS2/qs_func.h"
#include "QS2/scene.h"
#include "QS2/terrain.h"
#include "QS2/visibility.h"
#include "core/cleanup.h"
#include "core/etrace.h"

namespace {

// Every engine-wide variable of the core, in one place.
struct EngineState {
  RenderDriver entry{};
  const RenderDriver* table[kQS2DriverCount]{};
  int bound = -1;

  TextureNameTable textures{};
  TerrainNameTable terrains{};

  char texture_folder[kQS2FolderSize]{};
  char terrain_folder[kQS2FolderSize]{};
  const char* override_first = nullptr;
  const char* override_second = nullptr;
  const char* override_match = nullptr;

  int geometry_budget = kQS2DefaultGeometryBudget;

  PoolList loaded_meshes;
  // QS2_ResetScene leaves this list alone, unlike the other two; QS2_Shutdown releases what is
  // still on it.
  PoolList geometry_blocks;
  PoolList aux;
  bool lists_ready = false;  // the three lists above were made empty with the current pool
  Matrix4 root_matrix{};
  int current_object = -1;
  int frame_number = 0;

  QS2SceneResetSteps reset_steps{};
  QS2AnimMeshRenderer anim_renderer = nullptr;
  QS2SettingsReader settings_reader = nullptr;
};

EngineState g;
// Kept outside the name blocks, so the positions stay readable after QS2_FreeNameTables has
// dropped the names.
int32_t g_mesh_texture_entries[kQS2MeshTextureCapacity];

// One block: the pointer table followed by the buffers, zeroed.
char** alloc_name_block() {
  // The 1000 pointers come first, then 1000 x 128 = 128000 bytes of text, so a single free
  // releases both. Name 3, for instance, starts 384 bytes into the text.
  size_t bytes = sizeof(char*) * kQS2MaxNames + size_t(kQS2MaxNames) * kQS2NameSize;
  auto* block = static_cast<char**>(std::calloc(1, bytes));
  if (!block) ETRACE_FATAL("Insufficient memory");
  char* buffers = reinterpret_cast<char*>(block + kQS2MaxNames);
  for (int i = 0; i < kQS2MaxNames; ++i) block[i] = buffers + size_t(i) * kQS2NameSize;
  return block;
}

void zero_name_block(char** block) {
  // block[0] is the start of the text, so the pointers in front of it survive and just the names
  // are blanked.
  std::memset(block[0], 0, size_t(kQS2MaxNames) * kQS2NameSize);
}

// Makes a scene list empty, returning its nodes when it already holds some
// of the current pool.
void reset_list(PoolList* list) {
  // Until the flag is set the list holds no nodes of the current pool, so there is nothing to give
  // back.
  if (g.lists_ready)
    QS2_ListEmpty(list);
  else
    QS2_ListInit(list);
}

void copy_folder(char* dst, const char* folder, const char* what) {
  size_t n = std::strlen(folder);
  // The limit includes the terminator: 511 characters fit, 512 are fatal. The copy of n + 1 bytes
  // takes the terminator along.
  if (n >= size_t(kQS2FolderSize)) ETRACE_FATAL("%s folder name too long: %s", what, folder);
  std::memcpy(dst, folder, n + 1);
}

}  // namespace

// --- start-up, binding, reset ------------------------------------------------

void QS2_Init() {
  g.geometry_budget = g.settings_reader
                          ? g.settings_reader("geometry", "geom target", kQS2DefaultGeometryBudget)
                          : kQS2DefaultGeometryBudget;
  // The driver's Create runs here, before the pool, the lists and the name tables are set up, so
  // it cannot count on them.
  QS2_BindDefaultDriver();
  QS2_ListPoolInit();
  reset_list(&g.loaded_meshes);
  QS2_LodInit();
  QS2_MatrixIdentity(&g.root_matrix);
  g.current_object = -1;
  reset_list(&g.geometry_blocks);
  reset_list(&g.aux);
  // Set after all three lists are linked; any earlier, reset_list would try to empty a head that
  // was never initialised.
  g.lists_ready = true;
  QS2_AllocNameTables();
}

void QS2_SetDriverRecord(int n, const RenderDriver* record) {
  if (n < 0 || n >= kQS2DriverCount) ETRACE_FATAL("Render driver %d does not exist", n);
  // Stores the pointer alone, so the record must outlive the next binding. A driver already bound
  // keeps its old slots until then.
  g.table[n] = record;
}

void QS2_BindDefaultDriver() { QS2_BindDriver(0); }

void QS2_BindDriver(int n) {
  if (n < 0 || n >= kQS2DriverCount || !g.table[n])
    ETRACE_FATAL("Render driver %d does not exist", n);
  if (g.entry.Release) {
    // The old driver is released here, so it must not be released again
    // when the clean-up stack runs.
    void (*old_release)() = g.entry.Release;
    old_release();
    cleanup_unregister(old_release);
  }
  // This overwrites the old Release pointer, which is why the old driver has to be released first.
  g.entry = *g.table[n];
  g.entry.Slot4 = nullptr;
  g.entry.end = nullptr;
  if (g.entry.Create) g.entry.Create();
  // Registered once Create has returned. The next binding takes the same pointer off the stack
  // again.
  if (g.entry.Release) cleanup_register(g.entry.Release);
  g.bound = n;
}

// Points at the engine's own copy, so the address stays the same when another record is bound and
// the slots change.
const RenderDriver* QS2_GetDriver() { return &g.entry; }

int QS2_GetBoundDriver() { return g.bound; }

void QS2_ResetScene() {
  const QS2SceneResetSteps& s = g.reset_steps;
  if (s.free_alpha_meshes) s.free_alpha_meshes();
  // Must come before QS2_LodInit below: that call empties the list through which the
  // level-of-detail records are found, and they could no longer be freed.
  if (s.lod_free_all) s.lod_free_all();
  if (s.free_skidmarks) s.free_skidmarks();
  if (g.entry.ClearLights) g.entry.ClearLights();
  if (s.end_race_scene) s.end_race_scene();
  // The lists are emptied rather than re-linked so that their nodes go back
  // to the pool; re-linking would lose them for good at every reset.
  reset_list(&g.loaded_meshes);
  QS2_LodInit();
  QS2_MatrixIdentity(&g.root_matrix);
  g.current_object = -1;
  reset_list(&g.aux);
  QS2_AllocNameTables();
}

void QS2_Shutdown() {
  // The renderer's geometry blocks of models still loaded go with their list.
  if (g.lists_ready) QS2_ListEmptyFree(&g.geometry_blocks);
  QS2_ListPoolFree();
  QS2_FreeNameTables();
  // Every list node went with the pool.
  g.lists_ready = false;
  // Links the heads afresh without following them, because their old nodes went with the pool.
  QS2_ListInit(&g.loaded_meshes);
  QS2_ListInit(&g.geometry_blocks);
  QS2_ListInit(&g.aux);
  QS2_LodForget();
  QS2_MatrixHooksForget();
}

void QS2_ResetEngineState() {
  QS_ResetReaderState();
  // Has to precede the clearing of the tables below, since it frees the name blocks through the
  // pointers they hold.
  QS2_Shutdown();
  QS2_SceneResetState();
  QS2_VisResetState();
  QS2_CollisionResetState();
  QS2_TerrainResetState();
  g.entry = RenderDriver{};
  for (auto& record : g.table) record = nullptr;
  g.bound = -1;
  g.textures = TextureNameTable{};
  g.terrains = TerrainNameTable{};
  g.texture_folder[0] = '\0';
  g.terrain_folder[0] = '\0';
  g.override_first = g.override_second = g.override_match = nullptr;
  g.geometry_budget = kQS2DefaultGeometryBudget;
  QS2_MatrixIdentity(&g.root_matrix);
  g.current_object = -1;
  g.frame_number = 0;
  g.reset_steps = QS2SceneResetSteps{};
  g.anim_renderer = nullptr;
  g.settings_reader = nullptr;
}

void QS2_SetSceneResetSteps(const QS2SceneResetSteps* steps) {
  // Null steps are skipped at the reset.
  hook_record_install("QS2SceneResetSteps", &g.reset_steps, steps, QS2SceneResetSteps{});
}

void QS2_SetAnimMeshRenderer(QS2AnimMeshRenderer renderer) { g.anim_renderer = renderer; }

QS2AnimMeshRenderer QS2_GetAnimMeshRenderer() { return g.anim_renderer; }

void QS2_SetSettingsReader(QS2SettingsReader reader) { g.settings_reader = reader; }

// --- registries ------------------------------------------------------------

void QS2_AllocNameTables() {
  // Existing blocks are reused, so their addresses do not change. The count stays too: after five
  // registrations, entries 0 to 4 are blank and the next name still goes to entry 5.
  if (g.textures.names)
    zero_name_block(g.textures.names);
  else
    g.textures.names = alloc_name_block();
  if (g.textures.flags) {
    std::memset(g.textures.flags, 0, kQS2MaxNames);
  } else {
    g.textures.flags = static_cast<uint8_t*>(std::calloc(kQS2MaxNames, 1));
    if (!g.textures.flags) ETRACE_FATAL("Insufficient memory");
  }
  if (g.terrains.names)
    zero_name_block(g.terrains.names);
  else
    g.terrains.names = alloc_name_block();
  g.textures.mesh_textures.entries = g_mesh_texture_entries;
}

// Freeing null does nothing, so a repeated call is harmless. The null pointers make
// QS2_AllocNameTables allocate anew and QS2_RegisterTexture refuse names.
void QS2_FreeNameTables() {
  std::free(g.textures.names);
  std::free(g.textures.flags);
  std::free(g.terrains.names);
  g.textures.names = nullptr;
  g.textures.flags = nullptr;
  g.terrains.names = nullptr;
}

// With empty tables, registering A, B and A again returns 0, 1 and 0; the registry then holds two
// names and the mesh list three entries. The flag counts at the first registration and is ignored
// for a known name.
int QS2_RegisterTexture(const char* name, uint8_t flag) {
  TextureNameTable& t = g.textures;
  if (!t.names) ETRACE_FATAL("Texture %s registered while the name tables are freed", name);
  int index = -1;
  for (int i = 0; i < t.count; ++i) {
    if (std::strcmp(t.names[i], name) == 0) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    size_t n = std::strlen(name);
    if (n >= size_t(kQS2NameSize)) ETRACE_FATAL("Texture name too long: %s", name);
    if (t.count >= kQS2MaxNames) ETRACE_FATAL("Too many texture names (%d)", kQS2MaxNames);
    index = t.count;
    std::memcpy(t.names[index], name, n + 1);
    t.flags[index] = flag;
    ++t.count;
  }
  // Done for a known name as well, because faces refer to a position in this list and not to a
  // registry index.
  QS2_MeshTextureAppend(index);
  return index;
}

int QS2_MeshTextureAppend(int32_t registry_index) {
  MeshTextureList& list = g.textures.mesh_textures;
  list.entries = g_mesh_texture_entries;
  // A position has to fit the upper 16 bits of a face's attribute, so 65535 is the last one.
  if (list.count >= kQS2MeshTextureCapacity)
    ETRACE_FATAL("Too many mesh textures (%d)", kQS2MeshTextureCapacity);
  list.entries[list.count] = registry_index;
  return list.count++;
}

TextureNameTable* QS2_GetTextureNameTable() {
  // QS2_ResetEngineState clears this pointer along with the table, so it is set again before the
  // table is handed out.
  g.textures.mesh_textures.entries = g_mesh_texture_entries;
  return &g.textures;
}

TerrainNameTable* QS2_GetTerrainNameTable() { return &g.terrains; }

// --- load settings -----------------------------------------------------------

void QS2_SetTextureFolder(const char* folder) { copy_folder(g.texture_folder, folder, "Texture"); }
void QS2_SetTerrainFolder(const char* folder) { copy_folder(g.terrain_folder, folder, "Terrain"); }
const char* QS2_GetTextureFolder() { return g.texture_folder; }
const char* QS2_GetTerrainFolder() { return g.terrain_folder; }

void QS2_SetTextureOverrides(const char* first, const char* second) {
  g.override_first = first;
  g.override_second = second;
}

void QS2_GetTextureOverrides(const char** first, const char** second) {
  *first = g.override_first;
  *second = g.override_second;
}

void QS2_SetTextureOverrideMatch(const char* name) { g.override_match = name; }
const char* QS2_GetTextureOverrideMatch() { return g.override_match; }

// --- scene state ---------------------------------------------------------

int QS2_GetGeometryBudget() { return g.geometry_budget; }
PoolList* QS2_GetLoadedMeshList() { return &g.loaded_meshes; }
// The result is null again after QS2_Shutdown, which clears the flag.
PoolList* QS2_GetGeometryBlockList() { return g.lists_ready ? &g.geometry_blocks : nullptr; }
void QS2_ResetAuxList() { reset_list(&g.aux); }
Matrix4* QS2_GetRootMatrix() { return &g.root_matrix; }
int QS2_GetCurrentObject() { return g.current_object; }
void QS2_SetCurrentObject(int index) { g.current_object = index; }
int QS2_GetFrameNumber() { return g.frame_number; }
void QS2_SetFrameNumber(int frame) { g.frame_number = frame; }
