// The network race's neighbours: the car-state stream, the clock
// synchronisation and the tune infos send through the client transport
// and read the client list; the rolling start takes the server's grid
// positions; the race goes back to the lobby's handler at its end, and its
// overlay draws with the renderer's camera, screen and overlay text.
#include "Multiplayer/clientlist.h"
#include "Multiplayer/clock_sync.h"
#include "Multiplayer/lobby.h"
#include "Multiplayer/net_car_state.h"
#include "Multiplayer/net_race_event.h"
#include "Multiplayer/net_rolling_start.h"
#include "Multiplayer/netcmds.h"
#include "Multiplayer/tune_info.h"
#include "NetClient/interface.h"
#include "QS2/engine.h"
#include "QS2/render_driver.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "catalogue/carlist.h"
#include "platform/matrix.h"
#include "presentation/tags.h"
#include "race/framering.h"
#include "replay/replay.h"
#include "rva2/wiring.h"

namespace {
void race_send_datagram(const uint8_t* data, size_t size) {
  SendMessageUDP(netproto::ByteSpan(data, size));
}
void race_send_message(const uint8_t* data, size_t size) {
  SendMessageTCP(netproto::ByteSpan(data, size));
}
int race_local_slot() {
  const int id = GetClientID();
  return id >= 0 && id < kClientSlots ? id : -1;
}
bool slot_valid(int slot) { return slot >= 0 && slot < kClientSlots; }
int race_slot_in_use(int slot) { return slot_valid(slot) && client_slots[slot].in_use ? 1 : 0; }
int race_slot_racing(int slot) {
  return race_slot_in_use(slot) && client_slots[slot].status == netproto::ClientStatus::kRacing ? 1
                                                                                                : 0;
}
int race_grid_position(int slot) {
  return slot_valid(slot) ? client_slots[slot].grid_position : slot + 1;
}
// The car folder of a slot's car; the catalogue's first car when the slot
// has none the catalogue knows.
const char* race_slot_car_name(int slot) {
  if (slot_valid(slot) && client_slots[slot].car_to_use &&
      carlist_find_car(client_slots[slot].car_to_use) >= 0)
    return client_slots[slot].car_to_use;
  return carlist_count > 0 ? carlist_names[0].c_str() : "";
}
int race_running_not_watching() { return nre_in_race() && nre_local_racing(); }

// The race camera of the displayed frame through the driver's projection:
// the scene's own view as the renderer sets it for the main picture (the
// mirror pass changes the driver's view before the overlay is drawn).
void race_view_projection(Matrix4* out) {
  const CameraPose& pose = framering_display()->camera;
  const Vector3 target{pose.position.x + pose.forward.x, pose.position.y + pose.forward.y,
                       pose.position.z + pose.forward.z};
  Matrix4 view;
  plat::gfx::x_matrix_look_at_lh(&view, &pose.position, &target, &pose.up);
  plat::gfx::x_matrix_multiply(out, &view, &D3D8_GetProjection());
}
void race_screen_size(int* width, int* height) {
  *width = *height = 0;
  if (const RenderDriver* d = QS2_GetDriver(); d && d->GetScreenSize)
    d->GetScreenSize(width, height);
}
void race_draw_text(int red, int green, int blue, float x, float y, float size, const char* text) {
  overlay_draw_text(red, green, x, y, size, 0.0f, blue, 255, text, 0);
}
}  // namespace

const char* wiring_tag_car_name(int car) {
  if (nre_loading() || nre_in_race()) {
    if (!race_slot_in_use(car)) return nullptr;
    LockHold hold(clientlist_lock);
    return client_slots[car].player_name;
  }
  const ReplayCar* registered = replay_get_car(car);
  return registered && registered->registered ? registered->name : nullptr;
}
int wiring_tag_network_race() { return nre_loading() || nre_in_race() ? 1 : 0; }
int wiring_tag_spectator() { return wiring_tag_network_race() && !nre_local_racing() ? 1 : 0; }

void wiring_network_race() {
  nc_set_neighbours(record_ptr(NcNeighbours{
      .send_datagram = race_send_datagram,
      .local_slot = race_local_slot,
      .slot_is_racing = race_slot_racing,
  }));
  rs_set_neighbours(record_ptr(ClockSyncNeighbours{
      .send_datagram = race_send_datagram,
      .racing = race_running_not_watching,
      .request_timed_state = nc_request_timed_state,
  }));
  tune_info_set_neighbours(record_ptr(TuneInfoNeighbours{
      .send_message = race_send_message,
      .local_slot = race_local_slot,
      .slot_in_use = race_slot_in_use,
      .slot_car_name = race_slot_car_name,
  }));
  nre_rolling_start_set_neighbours(record_ptr(NetRollingStartNeighbours{
      .grid_position = race_grid_position,
      .slot_racing = race_slot_racing,
  }));
  nre_set_neighbours(record_ptr(NetRaceNeighbours{
      .use_lobby_handler = netui_use_lobby_handler,
      .game_mode = netui_get_game_mode,  // the lobby's settings, as the host set them
      .view_projection = race_view_projection,
      .screen_size = race_screen_size,
      .draw_text = race_draw_text,
  }));
}
