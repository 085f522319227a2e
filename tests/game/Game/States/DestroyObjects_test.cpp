// Removing the objects of a kind: which objects qualify, the player's held objects spared.
#include "Game/States/SceneUtilities.h"

#include "Game/Varkon/Player.h"

#include "../World/LevelObjectKit.h"

namespace {

class DestroyObjects : public leveltest::LevelObjects {
protected:
    ~DestroyObjects() override { Player::GetInstance()->Reset(); }
};

TEST_F(DestroyObjects, QualificationTable) {
    const int32_t kind7 = AddMetaType("crate", 7), kind8 = AddMetaType("barrel", 8);
    struct Case {
        const char* what;
        int32_t metaType;
        const char* name;
        uint32_t flags;
        bool held;
        bool removed;
    };
    const Case cases[] = {
        {"named with 0x0800", kind7, "crate1", 0x0800, false, true},
        {"named with 0x0010 only", kind7, "crate2", 0x0010, false, false},
        {"named with 0x0080 only", kind7, "crate3", 0x0080, false, false},
        {"unnamed with 0x0010", kind7, "", 0x0010, false, true},
        {"unnamed with 0x0080", kind7, "", 0x0080, false, true},
        {"unnamed with 0x0800", kind7, "", 0x0800, false, true},
        {"unnamed without the flags", kind7, "", 0x0001 | 0x0100, false, false},
        {"another kind", kind8, "", 0x0010, false, false},
        {"held by the player", kind7, "", 0x0810, true, false},
    };
    std::vector<LevelObject*> objects;
    int held = 0;
    for (const Case& c : cases) {
        auto* o = new LevelObject(true);
        o->SetMetaType(c.metaType);
        o->name = c.name;
        o->flags = c.flags;
        manager->AddToList(o, 0);
        if (c.held) Player::GetInstance()->heldObjects[held++] = o;
        objects.push_back(o);
    }
    DestroyObjectsOfType(7);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(manager->IsPendingDeletion(objects[i]), cases[i].removed);
    }
    // A kind no object has removes nothing.
    DestroyObjectsOfType(99);
    EXPECT_EQ(manager->IsPendingDeletion(objects[1]), false);
    RemoveGameObject(objects[7]);
    EXPECT_TRUE(manager->IsPendingDeletion(objects[7]));
}

} // namespace
