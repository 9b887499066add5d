/*
 * Adapts the control and path recordings to the function signatures of the car hooks, then
 * installs them. The adapters convert between the car's control layout and the recorded sample,
 * and turn a slot number into its car record. They index `cars` unchecked, so the caller must pass
 * a valid slot.
 */
#include "race/record_hooks.h"

#include "race/car.h"
#include "race/control_record.h"
#include "race/playback.h"

void recordings_play_controls(int car, CarControls* out) {
  // Starts zeroed, so a field that playback leaves unwritten goes into the sanitiser as 0.
  ControlSample s{};
  control_record_play(&s, car);
  *out = car_controls_sanitised({s.throttle, s.brake, s.steering, s.handbrake, s.look_direction});
}

void recordings_append_controls(int car, const CarControls* c) {
  const ControlSample s{c->throttle, c->brake, c->steering, c->handbrake, c->look};
  control_record_add(&s, car);
}

void recordings_store_path(int car) { playback_record_frame(&cars[car], car); }

void recordings_predict_path(int car, Vector3* point, Vector3* velocity) {
  playback_get_motion(point, velocity, car);
}

void recordings_play_path(int car, FrameCarRecord* record) {
  playback_play_frame(record, car, &cars[car]);
}

void race_recordings_fill_car_hooks(CarNeighbours* car, CarPhysicsNeighbours* physics,
                                    CarFrameNeighbours* frame) {
  // Each record is optional: a null pointer skips its group and the others are still filled.
  if (car) {
    car->control_record_reset = control_record_reset;
    car->playback_reset = playback_reset;
    car->control_record_load = control_record_load;
    car->playback_load = playback_load;
  }
  if (physics) {
    physics->control_record_sample = recordings_play_controls;
    physics->control_record_append = recordings_append_controls;
    physics->path_record_store = recordings_store_path;
    physics->path_predict = recordings_predict_path;
  }
  if (frame) frame->path_playback = recordings_play_path;
}
