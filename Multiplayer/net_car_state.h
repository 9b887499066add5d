// The car-state stream of a network race on a client: the own car encoded
// into one record per send step and sent as a datagram, and the server's
// frames of the other cars decoded into per-car sample buffers that
// remote-car prediction (remote_car.h) takes its samples from.
//
// Records and levels are the shared codec's (NetClient/car_state_codec.h).
// A physics frame is 1/57 s of game time; frame numbers count physics frames
// since the race's start time.
//
// What a received frame must pass before any sample is kept: the codec's
// checks (length against the records claimed, finite floats, a usable
// quaternion), then per record: the car slot is not the local car and is a
// racing slot (kept are only cars the race knows), the record's frame is
// not negative and not more than kNcMaxLeadFrames after the receiver's
// target frame (a sender's clock is synchronised to within a few frames;
// a frame far ahead would sit in the buffer for ever), and a position lies
// inside the track's box grown by kNcTrackMargin. A sample for a frame
// already held is dropped. Refused frames and records are counted.
//
// Threads: everything runs on the main thread, except
// `nc_request_timed_state`, which the clock synchronisation calls from the
// timer thread (the flag is atomic).
#pragma once
#include <cstddef>
#include <cstdint>

#include "Multiplayer/sample_buffer.h"

constexpr int kNcFramesPerSecond = 57;
constexpr int kNcSampleCapacity = 60;
constexpr int kNcMaxLeadFrames = 228;
constexpr float kNcTrackMargin = 1000.0f;  // world units

// One state sample (32 bytes: the prediction buffer's element too).
struct NcStateSample {
  float x, y, z;
  float qw, qx, qy, qz;
  int32_t rough;  // 1 when height and orientation were rebuilt from a reduced format
};
static_assert(sizeof(NcStateSample) == 32);
struct NcControlSample {
  float steering;  // radians
  float throttle;  // 0..1
};

// The receive state of one car slot.
struct NcCarReceive {
  Tsbuf* states;    // NcStateSample by frame, 60
  Tsbuf* controls;  // NcControlSample by frame, 60
  int last_frame;   // the frame of the previous record, -1 at start
  float clock_error;
  StatWindow* late;         // seconds late, 1..1500 samples, 2 s
  StatWindow* interval;     // seconds between on-time records, 1..1500, 2 s
  StatWindow* steering;     // steering given by the correction, 1..30, 20 frames
  TsbufWindow* prediction;  // NcStateSample taken over by prediction, 8..40, 60 frames
  int timeout_frame;        // -1 at start
};

struct NcNeighbours {
  // Sends a datagram to the server (default: drops it).
  void (*send_datagram)(const uint8_t* data, size_t size);
  // The local client's own slot (default: -1, none).
  int (*local_slot)();
  // 1 when the slot is in use and racing (default: 1 for every slot).
  int (*slot_is_racing)(int slot);
};
void nc_set_neighbours(const NcNeighbours* neighbours);

// Creates the receive state of all 16 slots; level 1; nothing pending;
// the default send steps. Out of memory is fatal: "out of memory in nc_init()!".
void nc_init();
void nc_free();
// For every car of the race: control samples at frames -1 and -2 holding the
// car's steering angle and throttle 0.
void nc_seed_controls();

// The current level (1..6).
int nc_level();
// UM_SET_COMPRESSION: a level outside 1..6 keeps the old one. 1 when taken.
int nc_set_compression(int level);
// UM_SET_TUNING: send-step entry index 1..6 := hundredths x 0.01 frames; 1 when taken.
int nc_set_send_step(int index, int hundredths);
float nc_send_step(int level);

// Encodes one record of `slot` for `frame` at the current level and marks
// it pending; returns the level's send step (physics frames).
float nc_encode_own_car(int slot, int frame);
// Sends the pending record: timed (with the real time, ping and lap
// distance) when the clock synchronisation asked for it.
void nc_send_own_car();
// The sender's per-frame step: when `frame` has reached the next-send
// frame, encode, advance the next-send frame by the step (at least to
// frame + 1) and send.
void nc_sender_frame(int frame, int slot);
// Asks for the next datagram to be timed. Any thread.
void nc_request_timed_state();

// Decodes a UM_CAR_FRAME body into the per-car buffers. 1 when the frame
// passed the codec's checks (its records may still be refused one by one).
int nc_receive_frame(int target_frame, const uint8_t* body, size_t size);
// When the car's timeout frame lies before `frame`: timeout frame = frame +
// 3 x trunc(late mean x 57 + 3).
void nc_update_timeout(int frame, int slot);

// The receive state of a slot 0..15 (for prediction), null outside or
// before nc_init.
NcCarReceive* nc_receive_state(int slot);
// Frames refused whole, and records refused one by one, since nc_init.
int nc_refused_frames();
int nc_refused_records();

// The car's steering as a fraction of its lock (-1..1), as the records carry it.
float nc_car_steering_fraction(int slot);

void nc_test_reset();
