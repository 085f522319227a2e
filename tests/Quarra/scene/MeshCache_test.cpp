// The mesh cache: names lower-cased and in byte order, lookups, renames, removal, orphans and
// the procedural add operations.
#include "quarra/scene/CMeshCache.h"
#include "quarra/scene/CMesh.h"
#include "quarra/video/CNullDriver.h"

#include "../core/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarra;

namespace {

// Exercises a CMeshCache that sits on a null driver, so the tests need no graphics context. Each
// test starts from a fresh fixture with an empty cache and hands in plain CMesh objects. Results
// are checked by lookup, by the list names() reads index by index, and by reference counts, where
// a test's own RefPtr counts one and an entry in the cache counts another. Members are built in
// the order engine, driver, cache and destroyed in reverse, so the cache goes while the other two
// still exist.
class MeshCacheTest : public testing::Test {
protected:
    RefPtr<IMesh> mesh() { return RefPtr<IMesh>(new CMesh()); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < cache->getMeshCount(); ++i) out.push_back(cache->getMeshNameByIndex(i));
        return out;
    }

    kztest::ScopedEngine engine;
    RefPtr<CNullDriver> driver{new CNullDriver(nullptr)};
    RefPtr<CMeshCache> cache{new CMeshCache(driver.get())};
};

} // namespace

TEST_F(MeshCacheTest, NamesAreFoundInAnyCaseOfAToZAndKeptInByteOrder) {
    // Empty.
    RefPtr<IMesh> tree = mesh();
    EXPECT_EQ(cache->getMeshIndex(tree.get()), -1);
    EXPECT_EQ(cache->getMeshByIndex(0), nullptr);
    EXPECT_EQ(cache->getMeshByName("tree.bdae"), nullptr);
    EXPECT_EQ(cache->getMeshNameByIndex(0), nullptr);

    cache->addMesh("Tree.BDAE", tree.get());
    for (const char* asked : {"tree.bdae", "TREE.bdae", "Tree.BDAE"}) EXPECT_EQ(cache->getMeshByName(asked), tree) << asked;
    EXPECT_STREQ(cache->getMeshName(tree.get()), "tree.bdae");
    // The local handle and the cache entry make two; the lookups above left no reference behind.
    EXPECT_EQ(tree->getReferenceCount(), 2);
    // With one entry, index 1 equals the count and is already out of range.
    EXPECT_EQ(cache->getMeshByIndex(1), nullptr);

    // Added in descending order, each is found; bytes from 0x80 sort after ASCII; only A-Z
    // change case; a prefix sorts first.
    RefPtr<IMesh> c = mesh(), b = mesh(), a = mesh(), accented = mesh(), prefix = mesh();
    cache->addMesh("c", c.get());
    cache->addMesh("b", b.get());
    cache->addMesh("a", a.get());
    cache->addMesh("\xC3\x89T\xC3\x89", accented.get());
    cache->addMesh("tree", prefix.get());
    // The T between the two C3 89 pairs became t while the pairs stayed as they were. Comparing
    // signed chars would put 0xC3 before "a", so this list also pins the comparison as unsigned.
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "tree", "tree.bdae", "\xC3\x89t\xC3\x89"}));
    EXPECT_EQ(cache->getMeshByName("C"), c);
    EXPECT_EQ(cache->getMeshByName("b"), b);
    EXPECT_EQ(cache->getMeshByName("a"), a);
    EXPECT_EQ(cache->getMeshByName("\xC3\x89T\xC3\x89"), accented);
    // C3 A9 is the UTF-8 small letter for the capital C3 89. Folding stops at ASCII, so the two
    // spellings are different names.
    EXPECT_EQ(cache->getMeshByName("\xC3\xA9t\xC3\xA9"), nullptr);
    // "tre" begins two stored names, yet a lookup needs the whole name to match.
    EXPECT_EQ(cache->getMeshByName("tre"), nullptr);
    EXPECT_TRUE(cache->isMeshLoaded("TREE"));
    EXPECT_FALSE(cache->isMeshLoaded("d"));

    // A name added twice gives two entries; the first holding a mesh names it.
    cache->addMesh("B", a.get());
    EXPECT_EQ(cache->getMeshCount(), 7u);
    // The order is now a, b, b, c and so on, and mesh a is held at index 0 and again under one of
    // the "b" entries. The search by mesh stops at the lower index.
    EXPECT_EQ(cache->getMeshIndex(a.get()), 0);
    EXPECT_STREQ(cache->getMeshName(a.get()), "a");

    // Renamed to the front: found under the new name only.
    ASSERT_TRUE(cache->setMeshName(c.get(), "A0"));
    // "a0" sorts right after its prefix "a", so the renamed entry moves from behind both "b"
    // entries to index 1.
    EXPECT_EQ(cache->getMeshIndex(c.get()), 1);
    EXPECT_EQ(cache->getMeshByName("a0"), c);
    EXPECT_EQ(cache->getMeshByName("c"), nullptr);
    ASSERT_TRUE(cache->setMeshNameByIndex(1, "zz"));
    // "zz" follows "tree.bdae" but precedes the name starting with 0xC3, which puts it at index 5
    // of 7. A rename by index therefore moves the entry, and the index used for it no longer
    // points at the same mesh.
    EXPECT_EQ(cache->getMeshNameByIndex(cache->getMeshCount() - 2), std::string("zz"));
    EXPECT_EQ(cache->getMeshByName("ZZ"), c);

    // Removal takes the first entry holding the mesh and keeps the others' order.
    const std::vector<std::string> before = names();
    cache->removeMesh(a.get());
    std::vector<std::string> expected(before.begin() + 1, before.end());
    EXPECT_EQ(names(), expected);
    // This call takes the remaining entry of mesh a, the one named "b". The next finds nothing,
    // and neither it nor the null call may disturb the count checked below.
    cache->removeMesh(a.get());
    cache->removeMesh(a.get());
    cache->removeMesh(nullptr);
    EXPECT_EQ(a->getReferenceCount(), 1);
    EXPECT_EQ(cache->getMeshIndex(a.get()), -1);
}

TEST_F(MeshCacheTest, NullMeshesAndNamesAreRefused) {
    RefPtr<IMesh> m = mesh();
    cache->addMesh(nullptr, m.get());
    cache->addMesh("nothing", nullptr);
    EXPECT_EQ(cache->getMeshCount(), 0u);
    // A refused add must not keep a reference to the mesh it was given.
    EXPECT_EQ(m->getReferenceCount(), 1);
    EXPECT_EQ(cache->getMeshByName(nullptr), nullptr);
    cache->addMesh("m", m.get());
    EXPECT_FALSE(cache->setMeshNameByIndex(0, nullptr));
    EXPECT_FALSE(cache->setMeshName(m.get(), nullptr));
    // Index 1 is the count here, so there is no entry to rename.
    EXPECT_FALSE(cache->setMeshNameByIndex(1, "x"));
    RefPtr<IMesh> other = mesh();
    EXPECT_FALSE(cache->setMeshName(other.get(), "x"));
    EXPECT_EQ(names(), (std::vector<std::string>{"m"}));
}

TEST_F(MeshCacheTest, OrphansGoAndMeshesHeldElsewhereStay) {
    RefPtr<IMesh> held = mesh();
    {
        // These four handles end with the block, leaving the cache as sole owner. Three orphans
        // are adjacent and one is last, so a sweep that steps past an element after erasing its
        // neighbour would leave some behind.
        RefPtr<IMesh> o1 = mesh(), o2 = mesh(), o3 = mesh(), o4 = mesh();
        cache->addMesh("a", o1.get());
        cache->addMesh("b", o2.get());
        cache->addMesh("c", o3.get());
        cache->addMesh("d", held.get());
        cache->addMesh("e", o4.get());
    }
    cache->clearOrphanedMeshes();
    EXPECT_EQ(names(), (std::vector<std::string>{"d"}));
    EXPECT_EQ(held->getReferenceCount(), 2);
    // Unlike the orphan sweep, clear() also drops entries whose mesh is held elsewhere; the mesh
    // itself lives on through the local handle.
    cache->clear();
    EXPECT_EQ(cache->getMeshCount(), 0u);
    EXPECT_EQ(held->getReferenceCount(), 1);
}

TEST_F(MeshCacheTest, AddOperationsBuildOnceAndCacheWhatTheyBuild) {
    RefPtr<IMesh> sphere = cache->addSphereMesh("Ball", 1u << EVA_POSITION, 2.0f, 8, 6);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->getReferenceCount(), 2);
    // The name alone decides the hit, so the radius of 99 and the finer segment counts are
    // ignored.
    EXPECT_EQ(cache->addSphereMesh("ball", 1u << EVA_POSITION, 99.0f, 30, 30), sphere);
    EXPECT_EQ(cache->getMeshCount(), 1u);
    EXPECT_EQ(sphere->getBoundingBox().MaxEdge.Y, 2.0f) << "built once, with the first call's radius";

    EXPECT_EQ(cache->addSphereMesh(nullptr, 1u << EVA_POSITION, 1.0f, 8, 8), nullptr);
    // A terrain is never built here: only a cached name answers.
    EXPECT_EQ(cache->addTerrainMesh("land", nullptr, nullptr, dimension2df(1, 1), 1.0f, dimension2du(1, 1)), nullptr);
    EXPECT_EQ(cache->getMeshCount(), 1u);
    // The lookup does not compare kinds of shape: asking for a terrain under a sphere's name
    // returns the sphere.
    EXPECT_EQ(cache->addTerrainMesh("BALL", nullptr, nullptr, dimension2df(1, 1), 1.0f, dimension2du(1, 1)), sphere);
    // A shape the builder refuses adds nothing.
    EXPECT_EQ(cache->addArrowMesh("arrow", 1u << EVA_POSITION, color(255, 0, 0, 255), color(0, 255, 0, 255), 0, 4,
                                  1.0f, 0.6f, 0.05f, 0.3f),
              nullptr);
    EXPECT_FALSE(cache->isMeshLoaded("arrow"));
    // The refused attempt does not block the name; the same call with usable counts now builds and
    // caches it.
    RefPtr<IMesh> arrow = cache->addArrowMesh("arrow", 1u << EVA_POSITION, color(255, 0, 0, 255),
                                              color(0, 255, 0, 255), 8, 8, 1.0f, 0.6f, 0.05f, 0.3f);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->getMeshBufferCount(), 2u);
    RefPtr<IMesh> plane = cache->addHillPlaneMesh("plane", 1u << EVA_POSITION, dimension2df(1, 1),
                                                  dimension2du(2, 2), nullptr, nullptr, 0.0f, dimension2df(1, 1),
                                                  dimension2df(1, 1));
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(cache->getMeshByName("PLANE"), plane);
    // Ball, arrow and plane: the null name, the terrain miss and the refused arrow left no
    // entries.
    EXPECT_EQ(cache->getMeshCount(), 3u);
}
