// Response graphs: small tables of up to 11 points that map an input (a
// speed, a depth, a steering amount ...) to a factor, 35 per car slot.
//
// A slot's graphs come from the global defaults "global_cars\graphs.str"
// overlaid by its class's store "sfx\cars\ps.str" (Pro Stock) or
// "sfx\cars\lm.str" (the other classes). Each graph is a float array under
// its name with three floats "<name> hscale" (input scale), "<name> vscale"
// (output scale) and "<name> dscale" (required, unused).
//
// `graph_lookup` interpolates linearly between the points at the scaled
// input (points at 0, 1, 2 ... of hscale x input) and continues the last
// segment's straight line beyond the last point; an input below the first
// point continues the first segment down to -1 / hscale and answers the first
// point below that. A graph of one point answers that point, an empty graph 0.
// It allocates nothing and searches nothing.
//
// Main thread only.
#pragma once

constexpr int kGraphCount = 35;
constexpr int kGraphMaxPoints = 11;

// Graph indices.
enum GraphIndex {
  kGraphTraction0 = 0,  // "traction for velocity 0" .. 15
  kGraphWheelUnderGroundDD = 16,
  kGraphWheelUnderGroundVV = 17,
  kGraphWheelUnderGroundDDV = 18,
  kGraphWheelUnderGroundVDV = 19,
  kGraphSuspensionTraction = 20,
  kGraphRevPower = 21,
  kGraphCollisionDD = 22,
  kGraphCollisionVV = 23,
  kGraphCollisionDDV = 24,
  kGraphCollisionVDV = 25,
  kGraphFrequency0 = 26,  // .. 29
  kGraphVolume0 = 30,     // .. 33
  kGraphSteer = 34,
};

struct CarGraph {
  float hscale;   // input scale
  float vscale;   // output scale
  int count;      // points, at most 11
  float* points;  // the slot's 11 floats for this graph
};

// The key name of graph `index` (0..34).
const char* graph_name(int index);

// Start-up: the block of 16 x 35 x 11 points, every graph with 11 points.
// Fatal "Insufficient memory for graphs".
void graph_init();
// Frees the block (registered on the clean-up stack).
void graph_free();
// Loads the 35 graphs of a car slot. Fatal: "Car global default graphs file
// does not exist:\n'%s'", "Car graphs file does not exist for car %s:\n'%s'",
// "registry restore error restoring file '%s':\n%s", "car graphs registry
// error:\nmissing '%s'", "too many entries in graph (%0d), maximum (%0d)".
void graph_load_car(int car);
float graph_lookup(int car, int graph, float x);
// The header of one graph of a slot.
const CarGraph& graph_get(int car, int graph);
