// The winner's celebration: the winning car turning on a stage beside its
// class trophy, under coloured lights that may circle, with flat picture
// icons (still, or moving and fading) over the scene and a victory tune.
//
// Everything comes from the store "%smisc\winning_animation\winning_animation.str"
// ("%s" = data_dir); its folder prefixes every file it names. When the store
// names a movie ("movie"/"file name") that exists as "%smovies\<name>", the
// movie plays (repeating until a key press or the loss of focus ends it)
// and the scene is drawn over each of its frames; otherwise the frame
// function goes on the callback stack and the scene runs until the player
// skips it (no sooner than 1 s after its start). Either way the end stops
// the win music, destroys the scene and calls the caller's done function.
//
// At most one scene exists. Its frame function may be called while the
// main loop walks the callback stack: when the scene ends inside that call
// the frame is taken off the stack and nothing of the scene is touched
// afterwards. Scene time is game time (core/clock.h) since the start.
//
// What lives above the race presentation (the callback stack, the movie
// player, the win music, the career's car choice and the movie gallery)
// comes through `WinningAnimationNeighbours`. The car's paint is composed
// as car slot 0's ("car0.tex", "caralpha0.tex", presentation/skin.h).
// Missing or broken data is fatal with the messages the functions name.
// Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QS2/qs2_maths.h"
#include "QS2/render_driver.h"

struct MeshHierarchy;

struct WinningAnimationNeighbours {
  // The program's callback stack (default: nothing, so no frame runs).
  void (*callback_push)(void (*frame)(), void (*deactivate)(), void (*activate)());
  void (*callback_remove)(void (*frame)());
  // The movie player: start, play (loop flag, frame function; returns when
  // the movie is stopped), shut down (defaults: no movie plays).
  void (*video_startup)();
  int (*video_play)(const char* path, int loop, void (*frame)());
  void (*video_shutdown)();
  // The win music pair n (0 or 1) and its stop (defaults: silence).
  void (*play_win_music)(int n);
  void (*stop_win_music)();
  // Records the celebration in the movie gallery (default: nothing).
  void (*add_gallery_movie)(const char* skin, int number, const char* sponsor);
  // The career's current garage car: its skin, or null when none is chosen
  // (default null).
  const char* (*garage_skin)();
  // The player's car number (default 0) and the sponsor folder the player
  // chose for a vehicle type, null for none (default null).
  int (*player_car_number)();
  const char* (*player_sponsor)(int vehicle_type);
};
// Installs the record (copied; null slots take their defaults). Null puts
// every default back.
void winning_animation_set_neighbours(const WinningAnimationNeighbours* neighbours);

struct WinAnimMaterial {
  float red, green, blue, alpha;
  float power;
};

struct WinAnimCar {
  MeshHierarchy* hierarchy = nullptr;
  TextureRef body = -1, alpha = -1;  // "car0.tex", "caralpha0.tex"
  float rotation_speed = 1;          // turns per second
  Vector3 position{0, 0, 0};
  int class_index = -1;
  TextureRef env_map = -1;
  bool has_env_map = false;
  WinAnimMaterial body_material{}, wheel_material{};
};

struct WinAnimTrophy {
  std::string class_name;  // or "generic"
  MeshHierarchy* hierarchy = nullptr;
  std::vector<TextureRef> textures;
  TextureRef env_map = -1;
  bool has_env_map = false;
  Vector3 position{0, 0, 0}, scale{0, 0, 0};
  float rotation_speed = 1;
  WinAnimMaterial material{};
};

struct WinAnimLight {
  Vector3 base{0, 0, 0};
  float rotation_radius = 10;
  float rotation_speed = 0;  // radians per second
  int index = 0;
};

// A still picture over the scene. Texture coordinates are in 256ths of the
// picture (store value x 256), the rectangle in whole pixels.
class CWinAnimIcon {
 public:
  virtual ~CWinAnimIcon() = default;
  virtual void Draw(float time);

  TextureRef texture = -1;
  bool owns_texture = false;
  float left = 0, top = 0, near_depth = 2;
  float right = 0, bottom = 0, far_depth = 2;
  uint32_t colour = 0xFFFFFFFF;  // ARGB
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  bool blend = false;  // the colour's alpha is not 1
};

// A picture that moves between two rectangles and two tints from its start
// to its end time (seconds), once or again and again; its left and right
// halves show two parts of the picture that meet at the middle column.
class CWinAnimAnimatedIcon : public CWinAnimIcon {
 public:
  void Draw(float time) override;

  float start_time = 0, end_time = 5;
  float start_rect[4] = {0, 0, 0, 0};  // left, top, right, bottom
  float end_rect[4] = {0, 0, 0, 0};
  float start_colour[4] = {1, 1, 1, 1};  // alpha, red, green, blue
  float end_colour[4] = {1, 1, 1, 1};
  float mid_u0 = 0, mid_v0 = 0;  // "first mid texture coords" x 256
  float mid_u1 = 0, mid_v1 = 0;  // "second mid texture coords" x 256
  bool loop = false;
};

struct Store;

struct CWinningAnimation {
  Store* store = nullptr;
  bool running = true;
  std::string folder;
  double start_time = 0;  // game time, seconds
  float elapsed = 0;
  std::unique_ptr<WinAnimCar> car;
  std::unique_ptr<WinAnimTrophy> trophy;
  std::vector<std::unique_ptr<CWinAnimIcon>> icons;
  std::string trophy_class;
  Vector3 camera_position{0, 0, 0}, camera_target{0, 0, 0}, camera_up{0, 0, 0};
  uint8_t movie = 0;
  std::vector<WinAnimLight> lights;
  Vector3 previous_car_position{0, 0, 0};  // of the environment pass
};

// Builds and runs the scene for the skin (null: the career's current car)
// with that number (-1 none) and sponsor (null none), remembering `done`.
// When a scene exists it is returned and nothing else happens. Returns the
// scene, or null when it has already ended (a movie that played through).
CWinningAnimation* winning_animation_start(void (*done)(), const char* skin, int number,
                                           const char* sponsor);
// The skip command: ends the scene once it has run for at least 1 s.
void winning_animation_skip();
// The frame function: draws the scene; when it was asked to end, stops the
// win music, destroys the scene and calls `done`.
void winning_animation_frame();
// The current scene, or null.
CWinningAnimation* winning_animation_current();

// Everything forgotten (an existing scene is destroyed without calling
// done) and the default neighbours (tests).
void winning_animation_test_reset();
