// Building a scene's engine structures from a data-file image, for the
// renderer's model load once it has made one EngineObject per mesh of the
// file (objects[i] for mesh i):
//  1. QS2_BuildViewHierarchy copies the reader's view hierarchy into one
//     array in pre-order (root 0, so visibility cells index it), each leaf
//     pointing at its mesh's object, and frees the reader's tree;
//  2. QS2_BuildSceneNodes attaches the transform root's meshes to the
//     model's node and makes a node "test" per child transform node, the
//     same way down (the file's matrices are not applied: every node keeps an
//     identity local matrix);
//  3. QS2_BuildLodRecords makes a LodRecord per level-of-detail entry;
//  4. QS2_VisAdopt (visibility.h) takes the visibility cells.
// Fatal errors: "Insufficient memory for view hierarchy" (the node array)
// and "Insufficient memory for view hierarchy\n" (a children array). A mesh
// index beyond the objects given is fatal "Data file %s: bad mesh index in
// %s" (the reader has checked every index against the file's meshes).
// Main thread only.
#pragma once
#include "QS2/engine_types.h"

struct DataFile;
struct TransformNode;

// The array (QS2_ViewHierCount(&array[0]) nodes), or null when the reader
// holds no view hierarchy.
ViewHierNode* QS2_BuildViewHierarchy(EngineObject* const* objects, int object_count);
// Frees an array made by QS2_BuildViewHierarchy with its children arrays
// (not the objects); the visibility module forgets it when it remembered it.
void QS2_FreeViewHierarchy(ViewHierNode* array);
void QS2_BuildSceneNodes(SceneNode* node, const TransformNode* transform,
                         EngineObject* const* objects, int object_count);
// Levels in reverse file order (least detailed first), QS2_LodCreate with
// the distance flag; every level's object gets the record and the owning
// node of the most detailed level's object.
void QS2_BuildLodRecords(const DataFile* image, EngineObject* const* objects, int object_count,
                         int distance_flag);
