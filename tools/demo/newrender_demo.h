// What the race scene reads, built by our own code for the demo data and the
// tests: a stock car model with three body levels, fenders that follow the
// suspension and four wheels; its suspension file; its paint, glass and
// wheel pictures; and the scene's keys of the car and track stores.
//
// The car (units metres, car-local x right, y up, z forward; wheels mounted
// at x +-0.8, z +-1.35, y 0.48 as the demo car parameters have them):
// meshes 0-2 the body, most detailed first ("car.tex"; the fenders of levels
// 0 and 1 are the suspension file's points), 3-6 the wheels front left, front
// right, rear left, rear right centred on their axle ("wheel.tex"), 7 the
// rear spoiler (body material), 8 the windows ("caralpha.tex"). The
// transform root carries the body levels, its six children parts 0-5.
// Any thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "QS2/qs2_writer.h"

constexpr char kNewrenderDemoCarFile[] = "stocker.qs2";
constexpr char kNewrenderDemoSuspensionFile[] = "stocker.sus";

Qs2Model newrender_demo_car_model();
// The paint pictures' layout: the body's sides at 51.2 texels a metre (at
// 256), v down from 1.5 m above the ground; the right side (and the ends,
// roof and floor) from row 0 with u from the tail forward, the left side
// from v = kNewrenderDemoLeftSideV with u from the nose back, so that the
// decals on both read left to right. The height above the ground and the
// distance forward of the middle that the picture point (u, v) paints.
constexpr float kNewrenderDemoLeftSideV = 0.3125f;  // row 80 of 256
void newrender_demo_side_point(float u, float v, float* height, float* along);
// The suspension file of the model (LF line ends).
std::string newrender_demo_suspension();
// 256 x 256 A8R8G8B8 pictures: the paint in the body colour with a stripe
// and a number disc, the tinted glass (alpha), the tyre and wheel rim.
std::vector<uint32_t> newrender_demo_paint(uint32_t body, uint32_t stripe);
std::vector<uint32_t> newrender_demo_glass();
std::vector<uint32_t> newrender_demo_wheel();
// Root keys of a car store and of the oval's track store (LF line ends).
std::string newrender_demo_car_keys();
std::string newrender_demo_track_keys();
