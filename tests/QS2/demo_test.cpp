/*
 * Checks the demo models, both in memory and after a trip through a saved file. The loaded image
 * is compared with the model it came from, above all its collision trees, whose boxes are rebuilt
 * from the root down and must hold the faces of their leaves. Which way faces point is tested on
 * the model itself. The flag animation takes its own path through the mesh animation loader, which
 * needs the name tables allocated first.
 */
#include "tools/demo/qs2_demo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "QS2/engine.h"
#include "QS2/mesh_anim.h"
#include "QS2/qs_func.h"
#include "tests/support/datafile_fixture.h"
#include "tests/support/fatal.h"

namespace {

// Holds one image at a time, freed in TearDown(), so a test should call save_and_load once.
class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override { QS2_ResetEngineState(); }
  void TearDown() override {
    if (image_) {
      // The trees are reached through the image's mesh list, so they are freed before it.
      for (DataFileMesh* m = QS_GetFirstMesh(image_); m; m = QS_GetNextMesh(m))
        QS2_FreeCollisionTree(QS_GetMeshCollisionTree(m));
      QS_FreeDataFile(image_);
    }
    QS2_ResetEngineState();
  }
  DataFile* save_and_load(const Qs2Model& m, const char* name) {
    std::string path = dir_.file(name);
    EXPECT_TRUE(qs2_save(m, path));
    image_ = QS_LoadDataFile(path.c_str());
    return image_;
  }
  TempDir dir_;
  DataFile* image_ = nullptr;
};

// The order of the operands decides which side is the front: with e2 x e1, the face (0,0,0),
// (1,0,0), (0,0,1) gets (0,1,0) and looks up. Callers use only the sign of what they derive from
// it, so its length does not matter.
Vector3 face_normal(const Qs2Model& m, const Qs2Face& f) {
  Vector3 v0 = m.geo_vertices[f.vertex[0]], v1 = m.geo_vertices[f.vertex[1]],
          v2 = m.geo_vertices[f.vertex[2]];
  Vector3 e2{v2.x - v0.x, v2.y - v0.y, v2.z - v0.z}, e1{v1.x - v0.x, v1.y - v0.y, v1.z - v0.z}, n;
  QS2_Cross3(&n, &e2, &e1);
  return n;
}

// Walks a tree as read, rebuilding each node's box the way the queries do
// (origin + q x scale against the parent's minimum), and counts for every
// face the leaves that stand for it and whether their boxes hold the face,
// and the nodes visited (each child range within the tree's nodes).
void check_node(const CollisionRoot* root, const CollisionNode* n, const float origin[3],
                const Qs2Model& m, const Qs2Mesh& mesh, std::vector<int>* seen, uint32_t* visited) {
  ++*visited;
  float min[3], max[3];
  for (int k = 0; k < 3; ++k) {
    // With a parent minimum of 10, a scale of 0.5 and q values 2 and 6, the box runs from 11 to
    // 13. Its minimum, 11, is then the origin for the children.
    min[k] = origin[k] + float(n->q[k]) * n->scale;
    max[k] = origin[k] + float(n->q[k + 3]) * n->scale;
  }
  if (n->child_count) {
    ASSERT_LE(n->index + n->child_count, root->node_count);
    for (int i = 0; i < n->child_count; ++i)
      check_node(root, &root->nodes[n->index + uint32_t(i)], min, m, mesh, seen, visited);
    return;
  }
  ++(*seen)[n->index];
  for (uint16_t v : mesh.faces[n->index].vertex) {
    const float p[3] = {m.geo_vertices[v].x, m.geo_vertices[v].y, m.geo_vertices[v].z};
    for (int k = 0; k < 3; ++k) {
      // There is no tolerance, so boxes stored in coarse steps must have been rounded outwards to
      // pass.
      ASSERT_LE(min[k], p[k]);
      ASSERT_GE(max[k], p[k]);
    }
  }
}

void check_tree(const CollisionRoot* root, const Qs2Model& m, const Qs2Mesh& mesh) {
  ASSERT_NE(root, nullptr);
  std::vector<int> seen(mesh.faces.size(), 0);
  uint32_t visited = 0;
  ASSERT_LE(root->child_count, root->node_count);
  for (uint32_t i = 0; i < root->child_count; ++i)
    check_node(root, &root->nodes[i], root->min, m, mesh, &seen, &visited);
  // A face with no leaf would be missed by a query, and one with two would be found twice.
  for (size_t f = 0; f < seen.size(); ++f) ASSERT_EQ(seen[f], 1) << "face " << f;
  // Nodes that no parent refers to would make the node count larger than the number visited.
  EXPECT_EQ(visited, root->node_count);
}

TEST_F(DemoTest, OvalTrackReadsBackWithTreesThatHoldEveryFace) {
  Qs2Model m = qs2_demo_oval_track();
  DataFile* f = save_and_load(m, "track.qs2");
  ASSERT_EQ(QS_GetMeshCount(f), 6);
  EXPECT_STREQ(QS_GetFirstMesh(f)->name, "north straight");
  EXPECT_EQ(QS_GetTextureNameCount(f), 3);
  EXPECT_STREQ(QS_GetTextureName(f, 0), "dirt.tex");
  EXPECT_EQ(QS_GetPointLightCount(f), 0);
  EXPECT_EQ(QS_GetSpotLightCount(f), 4);
  EXPECT_EQ(QS_GetSoundRegionCount(f), 2);
  EXPECT_EQ(QS_GetViewHierRoot()->child_count, 6u);
  EXPECT_EQ(f->vis->cell_count, 7);
  float box[6];
  EXPECT_EQ(QS_GetVisBoundBox(f, box), 1);
  // Counts along with the mesh list, which keeps the order of m.meshes, so each tree is checked
  // against its own faces.
  int i = 0;
  for (DataFileMesh* mesh = QS_GetFirstMesh(f); mesh; mesh = QS_GetNextMesh(mesh), ++i)
    check_tree(QS_GetMeshCollisionTree(mesh), m, m.meshes[size_t(i)]);
}

TEST_F(DemoTest, OvalSurfacesFaceUpAndTheWallFacesTheTrack) {
  Qs2Model m = qs2_demo_oval_track();
  for (size_t mesh = 0; mesh < 5; ++mesh)
    for (const Qs2Face& face : m.meshes[mesh].faces) {
      Vector3 n = face_normal(m, face);
      ASSERT_GT(n.y, 0.0f) << "mesh " << mesh;
      ASSERT_EQ(face.attribute & 3, 1u);  // prelit
    }
  for (const Qs2Face& face : m.meshes[5].faces) {
    Vector3 n = face_normal(m, face);
    Vector3 p = m.geo_vertices[face.vertex[0]];
    // The oval is centred on the origin, so a normal facing inwards opposes the position: at (10,
    // 0, 0) a normal of (-1, 0, 0) gives -10.
    ASSERT_LT(n.x * p.x + n.z * p.z, 0.0f);  // towards the middle of the oval
    // The upper 16 bits of an attribute are the texture's index and the lowest two its vertex
    // kind, so 0x00020001 is a prelit face using the third texture.
    ASSERT_EQ(face.attribute >> 16, 2u);     // "wall.tex"
  }
  // The turns are banked: the outer edge rises at mid-turn.
  float top = -1;
  for (const Qs2Face& face : m.meshes[1].faces)
    for (uint16_t v : face.vertex) top = std::fmax(top, m.geo_vertices[v].y);
  EXPECT_FLOAT_EQ(top, Qs2OvalParams{}.bank_height);
}

TEST_F(DemoTest, CarBodyHasTwoBodyLevelsAndSixPartsUnderTheRoot) {
  Qs2Model m = qs2_demo_car_body();
  DataFile* f = save_and_load(m, "car.qs2");
  ASSERT_EQ(QS_GetMeshCount(f), 8);
  ASSERT_EQ(QS_GetLodCount(f), 1);
  const DataFileLod* lod = QS_GetLod(f, 0);
  ASSERT_EQ(lod->level_count, 2);
  EXPECT_EQ(lod->levels[0].mesh_index, 0);  // most detailed first
  EXPECT_GT(lod->levels[0].polygons, lod->levels[1].polygons);
  const TransformNode* root = QS_GetTransformRoot(f);
  ASSERT_EQ(root->mesh_count, 2);
  ASSERT_EQ(root->child_count, 6);
  for (int part = 0; part < 6; ++part) {
    ASSERT_EQ(root->children[size_t(part)]->mesh_count, 1);
    // Meshes 0 and 1 are the body levels, so part 0 is mesh 2 and part 5 is mesh 7.
    EXPECT_EQ(root->children[size_t(part)]->meshes[0]->index, part + 2);
  }
  EXPECT_STREQ(QS_GetTextureName(f, 0), "car.tex");
  EXPECT_STREQ(QS_GetTextureName(f, 1), "caralpha.tex");
  check_tree(QS_GetMeshCollisionTree(QS_GetFirstMesh(f)), m, m.meshes[0]);
  // Closed boxes and wheels: every face faces away from its part's middle.
  for (size_t w = 2; w < 6; ++w)
    for (const Qs2Face& face : m.meshes[w].faces) {
      Vector3 n = face_normal(m, face);
      Vector3 p = m.geo_vertices[face.vertex[0]];
      // This works because a part's vertices are stored around its own middle, which makes the
      // position itself the outward direction.
      ASSERT_GT(n.x * p.x + n.y * p.y + n.z * p.z, 0.0f);
      ASSERT_EQ(face.attribute & 3, 2u);  // lit
    }
}

TEST_F(DemoTest, FlagAnimationLoadsAsAMeshAnimation) {
  // Must come before the load, which enters the texture's path in the name table and keeps its
  // index in the animation.
  QS2_AllocNameTables();
  std::string path = dir_.file("flag1.moo");
  Anim3dfModel flag = qs2_demo_flag_animation();
  ASSERT_TRUE(anim3df_save(flag, path));
  MeshAnim* a = QS2_MeshAnimLoad(path.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->frame_count, 8);
  EXPECT_EQ(a->sample_rate, 10);
  EXPECT_STREQ(a->texture_name, "flag");
  EXPECT_EQ(std::string(QS2_GetTextureNameTable()->names[a->texture]), dir_.path() + "/flag.3df");
  QS2_MeshAnimFree(a);
  // The vertices of all eight frames share one array, 8 x 24 = 192, while each frame has its own
  // list of 30 entries.
  EXPECT_EQ(flag.vertices.size(), 8u * 24u);
  EXPECT_EQ(flag.frames[7].size(), 30u);
}

}  // namespace
