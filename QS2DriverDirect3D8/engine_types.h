// The engine types the driver's interface names. Vector3 and Matrix4 are
// laid out as the engine's (row vectors, m[row][column], translation in
// row 3); the others are only named here. When the engine's own headers
// (QS2/) are merged they replace this file.
#pragma once
#include <cstdint>

struct Vector3 {
  float x, y, z;
};

struct Matrix4 {
  float m[4][4];
};

// An index into the texture manager's list; -1 means no texture.
using TextureRef = int32_t;

struct SceneNode;
struct ViewHierNode;
struct EngineObject;
struct EngineVertex;
struct Face;
struct TerrainMap;
