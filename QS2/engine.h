// The engine core: the thin layer of engine-wide state through which the
// game talks to the renderer.
//
// It owns, in one place (engine.cpp, reset by QS2_ResetEngineState):
// - the entry points: a copy of the bound RenderDriver record's slots 1-3 and
//   5-44 (slot 4 and the end word stay null). Every other module calls the
//   renderer through QS2_GetDriver(), never through a record;
// - the table of driver records (one entry, the Direct3D 8 driver, installed
//   by the start-up before QS2_Init) and the number of the bound record;
// - the texture-name registry (1000 names of at most 127 characters, their
//   flag bytes and the MeshTextureList) and the terrain-name registry;
// - the settings for the next model load: texture and terrain folders (at
//   most 511 characters each) and the texture overrides (caller-owned texts);
// - the geometry budget of the level-of-detail pass ("geometry"/"geom target"
//   of the game settings store, 2500 when missing);
// - the scene lists (loaded meshes, the renderer's geometry blocks, one more
//   list nothing reads), the scene's root matrix and current-object index;
// - the engine frame number (the race scene writes it; draws compare stamps
//   with it);
// - the calls the engine makes into modules built on top of it (the scene
//   reset's steps, the animated-mesh draw), installed by those modules.
//
// Life cycle: nothing is usable before QS2_Init. The binding registers the
// driver's Release on the clean-up stack; the start-up registers
// QS2_Shutdown right after QS2_Init, so QS2_Shutdown runs first at exit.
// The name tables live from QS2_Init or QS2_ResetScene until
// QS2_FreeNameTables (the race start frees them once textures are loaded).
//
// Limits the registries cannot hold (a 1001st name, a name of 128 or more
// characters, a MeshTextureList past 65536 entries, an over-long folder, a
// name registered while the tables are freed) are fatal errors.
// Main thread only; no locks.
#pragma once
#include <cstdint>

#include "QS2/engine_types.h"
#include "QS2/pool_list.h"
#include "QS2/qs2_maths.h"
#include "QS2/render_driver.h"

constexpr int kQS2DriverCount = 1;
constexpr int kQS2MaxNames = 1000;
constexpr int kQS2NameSize = 128;               // at most 127 characters and the terminator
constexpr int kQS2FolderSize = 512;             // at most 511 characters and the terminator
constexpr int kQS2MeshTextureCapacity = 65536;  // positions are 16-bit
constexpr int kQS2DefaultGeometryBudget = 2500;

// Positions of textures as a model's faces name them: the model's base
// position plus the face's own texture number; entry i is the registry index
// of the texture at position i.
struct MeshTextureList {
  int32_t* entries;  // kQS2MeshTextureCapacity entries
  int32_t count;
};

struct TextureNameTable {
  // One block: kQS2MaxNames pointers followed by the kQS2MaxNames buffers of
  // kQS2NameSize characters, pointer i addressing buffer i; zeroed when
  // allocated. Null while the tables are freed.
  char** names;
  uint8_t* flags;       // kQS2MaxNames bytes; entry i is name i's flag (nothing reads them)
  int32_t count;        // names registered; the next name goes to entry count
  int32_t loaded_mark;  // the count at which the renderer's LoadTextures last ran (set by it)
  MeshTextureList mesh_textures;
};

struct TerrainNameTable {
  char** names;  // laid out like the texture names
  int32_t count;
};

// Steps of the scene reset that belong to modules built on the engine. Each
// may be null (the step is skipped).
struct QS2SceneResetSteps {
  void (*free_alpha_meshes)();  // the renderer's alpha meshes
  void (*lod_free_all)();       // every level-of-detail record
  void (*free_skidmarks)();
  void (*end_race_scene)();
};

// The renderer's animated-mesh draw: world matrix (or the flag's own
// placement), animated mesh index, frame, attach-to-view flag.
using QS2AnimMeshRenderer = void (*)(Matrix4* matrix, int index, int frame, int attach_to_view);

// Reads an integer of the game settings store (section, key, default).
using QS2SettingsReader = int (*)(const char* section, const char* key, int default_value);

// --- start-up, binding, reset ------------------------------------------------

// Engine start-up: geometry budget from the settings store; binds driver
// record 0; list pool; loaded-mesh list; level-of-detail lists; root matrix
// identity and current object -1; the other scene lists (geometry blocks
// included); name tables. Called once by the game start-up.
void QS2_Init();
// Installs record n of the driver table (the start-up installs the Direct3D 8
// record as 0 before QS2_Init).
void QS2_SetDriverRecord(int n, const RenderDriver* record);
void QS2_BindDefaultDriver();
// Releases the bound driver (calling its Release and taking it off the
// clean-up stack), copies record n's slots, calls the new Create, registers
// the new Release on the clean-up stack and remembers n. A record that is
// not installed is a fatal error.
void QS2_BindDriver(int n);
// The entry points of the bound driver (all null before the first binding).
const RenderDriver* QS2_GetDriver();
// The number of the bound driver record, -1 before the first binding.
int QS2_GetBoundDriver();
// Drops the scene between two uses of the renderer: alpha meshes, level of
// detail, skidmarks, the driver's ClearLights, the race scene; then the
// loaded-mesh list, level-of-detail lists, root matrix, current object, the
// other scene lists except the geometry blocks, and the name tables again.
void QS2_ResetScene();
// Clean-up entry: frees the geometry blocks still listed, the list pool,
// then the name tables; the other lists built on the pool (scene lists,
// level of detail, matrix hooks) are forgotten with it.
void QS2_Shutdown();
// Frees and forgets every engine-wide variable of the library (pool, name
// tables, binding and driver table, load settings, scene lists, frame
// number, installed calls, the data-file reader's state, the camera,
// culling, hooks, visibility cells, query and terrain settings), as before
// the first QS2_Init. For tests.
void QS2_ResetEngineState();

void QS2_SetSceneResetSteps(const QS2SceneResetSteps* steps);
void QS2_SetAnimMeshRenderer(QS2AnimMeshRenderer renderer);
QS2AnimMeshRenderer QS2_GetAnimMeshRenderer();
// The settings store's reader used by QS2_Init (null: every key reads as its default).
void QS2_SetSettingsReader(QS2SettingsReader reader);

// --- registries ------------------------------------------------------------

// Allocates and zeroes both name tables and the flag bytes (zeroes them again
// when they exist); the counts are not touched.
void QS2_AllocNameTables();
// Frees both name tables and the flag bytes and sets their pointers to null.
void QS2_FreeNameTables();
// The registry index of the name: an equal entry's (case-sensitive), else the
// name goes to entry count with its flag and count grows. In both cases the
// index is appended to the MeshTextureList.
int QS2_RegisterTexture(const char* name, uint8_t flag);
// Appends a registry index to the MeshTextureList and returns its position.
int QS2_MeshTextureAppend(int32_t registry_index);
TextureNameTable* QS2_GetTextureNameTable();
TerrainNameTable* QS2_GetTerrainNameTable();

// --- load settings -----------------------------------------------------------

void QS2_SetTextureFolder(const char* folder);
void QS2_SetTerrainFolder(const char* folder);
const char* QS2_GetTextureFolder();
const char* QS2_GetTerrainFolder();
// Full texture paths that replace texture names of the next model; the texts
// stay the caller's. (null, null) clears.
void QS2_SetTextureOverrides(const char* first, const char* second);
void QS2_GetTextureOverrides(const char** first, const char** second);
// The base name of the one texture the first override replaces, or null.
void QS2_SetTextureOverrideMatch(const char* name);
const char* QS2_GetTextureOverrideMatch();

// --- scene state ---------------------------------------------------------

int QS2_GetGeometryBudget();
PoolList* QS2_GetLoadedMeshList();
// The renderer's geometry blocks of the loaded models; null until QS2_Init
// has set the list up.
PoolList* QS2_GetGeometryBlockList();
// Makes the one further engine list empty (the track load calls it).
void QS2_ResetAuxList();
Matrix4* QS2_GetRootMatrix();
int QS2_GetCurrentObject();
void QS2_SetCurrentObject(int index);
int QS2_GetFrameNumber();
void QS2_SetFrameNumber(int frame);
