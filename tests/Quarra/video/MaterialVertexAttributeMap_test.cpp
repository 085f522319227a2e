// Per-pass attribute tables of a renderer: slots by technique and pass, replacement and the
// references slots and maps hold.
#include "quarra/video/CMaterialVertexAttributeMap.h"

#include "quarra/video/CVertexStreams.h"

#include "MaterialTestFixture.h"

#include <gtest/gtest.h>

using namespace quarra;
using namespace materialtest;

namespace {

// Both tests share a renderer with two techniques of unequal length, so a slot computed from the
// wrong pass count lands on a visibly wrong index.
class VertexAttributeMap : public MaterialTest {
protected:
    // Techniques of 2 and 3 passes.
    RefPtr<CMaterialRenderer> makeRenderer() {
        // The five passes take slots 0 and 1 for the first technique and 2 to 4 for the second. No
        // shader is needed, as only the pass counts matter here.
        RendererBuilder b;
        b.beginTechnique("two");
        b.addPass(nullptr);
        b.addPass(nullptr);
        b.beginTechnique("three");
        for (int p = 0; p < 3; ++p) b.addPass(nullptr);
        return b.build(driver.get(), "passes");
    }
    // Position and normal are the attributes present, so tables built from these streams hold 0
    // and 1 for them, and -1 for an absent one such as EVA_COLOR0.
    RefPtr<CVertexStreams> streams = CVertexStreams::allocate((1u << EVA_POSITION) | (1u << EVA_NORMAL));
};

} // namespace

TEST_F(VertexAttributeMap, SlotsFollowTheRenderersPassOrder) {
    RefPtr<CMaterialRenderer> r = makeRenderer();
    RefPtr<CMaterialVertexAttributeMap> map = CMaterialVertexAttributeMap::allocate(r.get());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->getSlotCount(), 5u);
    EXPECT_EQ(map->getRenderer(), r.get());
    EXPECT_EQ(r->getReferenceCount(), 2) << "the map keeps its renderer";
    // A slot is the number of passes in earlier techniques plus the pass: 2 + 1 = 3 here.
    EXPECT_EQ(map->getSlotIndex(1, 1), 3);
    EXPECT_EQ(map->getSlotIndex(0, 1), 1);
    EXPECT_EQ(map->getSlotIndex(1, 2), 4);
    // Plain addition would give 2, which is the first slot of the next technique, so the pass has
    // to be checked against its own technique's count.
    EXPECT_EQ(map->getSlotIndex(0, 2), -1);
    EXPECT_EQ(map->getSlotIndex(2, 0), -1);
    for (uint32_t s = 0; s < 5; ++s) EXPECT_EQ(map->getSlot(s), nullptr);

    RefPtr<SVertexAttributeStreamMap> table(new SVertexAttributeStreamMap(*streams));
    EXPECT_TRUE(map->setPassMap(1, 1, table.get()));
    EXPECT_EQ(map->getSlot(3), table.get());
    EXPECT_EQ(map->getPassMap(1, 1), table.get());
    EXPECT_EQ(map->getPassTable(1, 1), table->StreamIndex);
    EXPECT_EQ(map->getPassTable(1, 1)[EVA_NORMAL], 1);
    EXPECT_EQ(map->getPassTable(0, 0), nullptr);
    EXPECT_FALSE(map->setPassMap(0, 2, table.get()));
    EXPECT_FALSE(map->setPassMap(7, 0, table.get()));
    // One reference is the local pointer's and one is slot 3's; the two refused calls took none.
    EXPECT_EQ(table->UseCount.load(), 2);

    // The table already in the slot is taken before it is let go, so it lives on.
    SVertexAttributeStreamMap* held = table.release();
    // release() hands over the pointer without giving up its reference, so that one is dropped by
    // hand.
    held->drop();
    EXPECT_EQ(held->UseCount.load(), 1) << "only the slot holds it";
    EXPECT_TRUE(map->setPassMap(1, 1, held));
    EXPECT_EQ(held->UseCount.load(), 1);
    EXPECT_EQ(map->getPassTable(1, 1)[EVA_POSITION], 0);
    // Clearing the slot drops the last reference, so held must not be used from here on.
    EXPECT_TRUE(map->setPassMap(1, 1, nullptr));
    EXPECT_EQ(map->getSlot(3), nullptr);

    EXPECT_FALSE(CMaterialVertexAttributeMap::allocate(nullptr));
    map = nullptr;
    EXPECT_EQ(r->getReferenceCount(), 1);
}

TEST_F(VertexAttributeMap, MapsFromStreamsGiveEveryPassATableOfItsOwn) {
    RefPtr<CMaterialRenderer> r = makeRenderer();
    RefPtr<CMaterialVertexAttributeMap> map = CMaterialVertexAttributeMap::allocateFromStreams(r.get(), *streams);
    ASSERT_TRUE(map);
    for (uint32_t s = 0; s < map->getSlotCount(); ++s) {
        ASSERT_NE(map->getSlot(s), nullptr) << s;
        EXPECT_EQ(map->getSlot(s)->UseCount.load(), 1) << s;
        EXPECT_EQ(map->getSlot(s)->StreamIndex[EVA_NORMAL], 1) << s;
        EXPECT_EQ(map->getSlot(s)->StreamIndex[EVA_COLOR0], -1) << s;
        // Comparing with the earlier slots covers each pair once and shows that no table is
        // shared.
        for (uint32_t o = 0; o < s; ++o) EXPECT_NE(map->getSlot(s), map->getSlot(o));
    }

    // Replacing one slot frees its table and leaves the others alone.
    RefPtr<SVertexAttributeStreamMap> swapped(new SVertexAttributeStreamMap(*streams));
    // The changed entry tells this table from the generated ones, which hold -1 there.
    swapped->StreamIndex[EVA_COLOR0] = 0;
    SVertexAttributeStreamMap* neighbour = map->getPassMap(0, 1);
    EXPECT_TRUE(map->setPassMap(0, 0, swapped.get()));
    EXPECT_EQ(map->getPassTable(0, 0)[EVA_COLOR0], 0);
    EXPECT_EQ(map->getPassMap(0, 1), neighbour);
    EXPECT_EQ(map->getPassTable(0, 1)[EVA_COLOR0], -1);
    map = nullptr;
    // The map's reference went with it, leaving the local pointer's.
    EXPECT_EQ(swapped->UseCount.load(), 1);
    EXPECT_EQ(r->getReferenceCount(), 1);

    // A renderer without techniques has no slots.
    RendererBuilder empty;
    RefPtr<CMaterialRenderer> none = empty.build(driver.get(), "none");
    RefPtr<CMaterialVertexAttributeMap> noSlots = CMaterialVertexAttributeMap::allocateFromStreams(none.get(), *streams);
    // Zero slots still make a valid map, unlike a null renderer.
    ASSERT_TRUE(noSlots);
    EXPECT_EQ(noSlots->getSlotCount(), 0u);
    EXPECT_EQ(noSlots->getPassMap(0, 0), nullptr);
}
