// The visibility tree of one scene: a k-d tree of cells over the visibility
// box, adopted from a data file (qs_func.h, VisCells), whose cells list
// view-hierarchy nodes by their number in the scene's view-hierarchy array.
//
// The walk from the camera's position goes down from cell 0; at each cell it
// draws the listed nodes (QS2_DrawViewHier), then splits the current box in
// the middle of the cell's axis: a camera below the middle goes to the next
// cell (the lower half), one on or above it to the cell at the stored upper
// offset. So nodes listed high in the tree are drawn from everywhere below
// them. A camera outside the box draws the whole hierarchy.
//
// The view-hierarchy array remembered at adoption is also the scene's root
// for the ray cast (QS2_GetViewHierRoot). One scene's cells at a time.
// Main thread only.
#pragma once
#include "QS2/engine_types.h"

struct DataFile;

// Takes over the image's visibility cells: 0 and nothing done when cells are
// already adopted or the image has none; else the cell array and pool move
// here, the visibility box becomes the file's box (or the root node's box
// when the file has none), the array is remembered, the image's cell header
// is freed, and 1 is returned.
int QS2_VisAdopt(DataFile* image, ViewHierNode* view_hierarchy);
// Frees the adopted cells and pool; none adopted afterwards.
void QS2_VisFree();
// Reads one byte of every memory page of the cell array and of the pool,
// each when it spans at least 16 pages, so that both are resident before
// the first frames.
void QS2_VisTouchPages();
// Draws the part of the view hierarchy visible from the camera position.
void QS2_VisWalk(const Vector3* camera);
// The remembered view-hierarchy array's root, or null.
ViewHierNode* QS2_GetViewHierRoot();
// Nodes in the subtree (the node included).
int QS2_ViewHierCount(const ViewHierNode* node);
// Whether cells are adopted, the cell count and the visibility box (for the
// scene's owner and tests).
int QS2_VisCellCount();
void QS2_GetVisBox(float box[6]);

// Forgets the remembered array when it is the one being freed.
void QS2_VisForgetViewHierarchy(const ViewHierNode* view_hierarchy);
// Frees the cells and forgets the array (engine state reset).
void QS2_VisResetState();
