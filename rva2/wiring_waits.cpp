// The one list of hook slots the wiring leaves null, with the area each
// waits for; a slot joins the wiring when its area is built, and leaves
// this list in the same change.
#include <cstddef>

#include "GameStructure/net_car_choice.h"
#include "Multiplayer/avail.h"
#include "Multiplayer/clientlist.h"
#include "Multiplayer/netui.h"
#include "QS2DriverDirect3D8/d3d8_neighbours.h"
#include "career/career_hooks.h"
#include "presentation/newrender.h"
#include "presentation/skin.h"
#include "presentation/tags.h"
#include "race/car_physics_hooks.h"
#include "race/race_event.h"
#include "race/race_results.h"
#include "race/session_cars.h"
#include "rva2/wiring.h"
#include "shell/language_texts.h"
#include "shell/shell.h"
#include "shell/shell_commands.h"

// Holds two fixed tables about the program's hook records: the single slots still null, each with
// its record, name, byte offset and area, and the names of the records themselves. The macro makes
// a waiting entry from real C++ names, so a slot that is renamed or removed stops compiling here
// until the table follows.
#define WAITS_FOR(record, slot, area) \
  WaitingSlot { #record, #slot, offsetof(record, slot), area }

// The table is a function-local static, built on the first call, so callers at any point of
// start-up get it complete, and the returned reference stays valid until the program's statics are
// destroyed.
const std::vector<WaitingSlot>& wiring_waiting_slots() {
  static const std::vector<WaitingSlot> kWaiting = {
      WAITS_FOR(D3D8Neighbours, free_terrain_maps, "terrain maps held by the engine (none yet)"),
      WAITS_FOR(NewrenderNeighbours, lap_debug_draw, "lap tracking's debug drawing"),
  };
  return kWaiting;
}

#undef WAITS_FOR

// Unlike the waiting slots, these are plain strings which the compiler cannot check against the
// types, so a renamed record must be changed here by hand. Both records that have waiting slots
// are in this list as well.
const std::vector<const char*>& wiring_records() {
  static const std::vector<const char*> kRecords = {
      "VideoCardAdapters",
      "LanguageStore",
      "D3D8Neighbours",
      "QS2SceneResetSteps",
      "SndhandNeighbours",
      "FrameRingNeighbours",
      "CameraNeighbours",
      "CarNeighbours",
      "CarPhysicsNeighbours",
      "CarFrameNeighbours",
      "AiNeighbours",
      "DamageNeighbours",
      "TerrainNeighbours",
      "RaceProgramHooks",
      "RaceDisplayHooks",
      "RaceInputSoundHooks",
      "RaceReplayHooks",
      "ReplayNeighbours",
      "ReplayViewerNeighbours",
      "RaceDriverHooks",
      "SessionCarNeighbours",
      "EventNeighbours",
      "ParticleNeighbours",
      "LoadingNeighbours",
      "RaceInfoNeighbours",
      "EscapeMenuNeighbours",
      "TagNeighbours",
      "FramePaceNeighbours",
      "SkinNeighbours",
      "NewrenderNeighbours",
      "SkidmarkNeighbours",
      "ExhaustNeighbours",
      "VisorMudNeighbours",
      "WinningAnimationNeighbours",
      "RaceCareerHooks",
      "ShellNeighbours",
      "ShellStartNeighbours",
      "ShellCommandNeighbours",
      "LanguageReloadNeighbours",
      "CareerNeighbours",
      "TuneCarNeighbours",
      "NetCarChoiceLinks",
      "NetuiNeighbours",
      "AvailNeighbours",
      "LobbyNeighbours",
      "ServerBrowserNeighbours",
      "NetShellNeighbours",
      "ClientListNeighbours",
      "NcNeighbours",
      "ClockSyncNeighbours",
      "TuneInfoNeighbours",
      "NetRollingStartNeighbours",
      "NetRaceNeighbours",
  };
  return kRecords;
}
