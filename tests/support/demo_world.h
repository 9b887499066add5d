// The demo world for tests: the files the demo data builder's own writers
// make (the same cars, parameter files, tracks and recordings the game
// gets), written loose into a test's folder. A test that needs another world
// starts from this one and replaces single files after it, in plain sight.
// The builder makes the game's packs from the same writers; here no pack is
// made, so that a file a test writes over is the one the game reads.
#pragma once
#include <initializer_list>
#include <string>

struct DemoContext;
using DemoWriter = void (*)(DemoContext&);

// Runs the writers, in the order given, into `folder` ("data\..." paths
// become "<folder>/data/..."). Fatal errors of a writer take the fatal road.
void demo_world_write(const std::string& folder, std::initializer_list<DemoWriter> writers);

// The race's world: the engine's models (the oval, its preview and its
// terrain maps), the catalogues (cars, skins, tracks), the race's car and
// track data and the oval's grid (snapshots, the track store's "rolling
// start" and "yellow flag" sections, the lap line, the quick-race drivers).
void demo_world_write_race(const std::string& folder);

// The text of a file the writers made (game path under "data/", as
// "tracks/oval/track.str"); empty when there is none.
std::string demo_world_read(const std::string& folder, const std::string& game_path);
