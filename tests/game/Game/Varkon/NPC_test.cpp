// The non-player character object: registration and loading from a written spawn record, the
// spawn fade-in and corpse fade (named and aliased characters keep neither), the translucent
// technique only where a renderer has it, whose damage it ignores, the player's kill credit, the
// drops of its death, the mission mark, and the pointers to it that go when it leaves the world.
#include "Game/Varkon/NPC.h"

#include "Core/StandInCalls.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/CharacterDebugPage.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/NPCRules.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Item.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicAttributes.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"
#include "physics/Body.h"
#include "physics/World.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../Vehicles/VehicleKit.h"
#include "../World/PhysicsSceneKit.h"
#include "../World/PresentationKit.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace presenttest;
using quarra::vector3d;

// Fixture shared by the tests. The singletons and static NPC fields it touches outlive a test, so
// they are put back to a known state both before and after each one. Its members are public
// because the cases of LifecycleTable are lambdas that reach them through an NpcObject reference,
// which protected access from the derived test class would not allow.
class NpcObject : public Presentation {
public:
    using Presentation::manager;
    NpcObject() {
        // Objects point at their metatypes: the table must not move during a test.
        manager->metaTypes.reserve(kMetaTypes);
        // The ped type must exist before Make runs, since Make hands its index to SetMetaType.
        npcType_ = AddMetaType("ped", NPC::kTypeId);
        // Both renderers declare Object_Alpha, but skin_ alone has the opaque and translucent
        // techniques. That lets a case tell a change of alpha from a change of technique.
        skin_ = Renderer("Skin", {Character::kOpaqueTechnique, Character::kAlphaTechnique}, {"Object_Alpha"});
        plain_ = Renderer("Plain", {"Only"}, {"Object_Alpha"});
        FactionsManager::GetInstance()->SetDefaults();
        WantedLevelManager::GetInstance()->Reset();
        StoryManager::GetInstance()->Reset();
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        NPC::s_outfitCashBonus = 0;
        NPC::StoryHeldObjects().clear();
        TakeStandInCalls();
    }
    // Takes the objects apart in dependency order. Whatever is still in a manager list is unlinked
    // before it is deleted, because the lists run through the objects' own next pointers and would
    // otherwise lead into freed memory. The global player pointer is cleared too, so that the next
    // test does not find the destroyed player.
    ~NpcObject() override {
        for (NPC* npc : made_) {
            if (npc->list) manager->RemoveFromList(npc);
            if (npc->sceneNode) npc->sceneNode->remove();
            delete npc;
        }
        made_.clear();
        if (player_) {
            if (player_->list) manager->RemoveFromList(player_.get());
            player_.reset();
        }
        SetPlayerObject(nullptr);
        Item::ClearScriptItems();
        FactionsManager::GetInstance()->SetDefaults();
        // The cash case sets this shop factor to 1; the singleton would carry it into later tests.
        ShopManager::GetInstance()->tuning[6] = 0;
        NPC::s_outfitCashBonus = 0;
        NPC::StoryHeldObjects().clear();
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        Clean();
    }
    // Capacity reserved for the metatype table. The highest index used here is 320, so
    // ItemTemplate grows the table to 321 entries at most and the vector never reallocates under
    // the objects that point into it. A case that needs an index of 400 or more must raise this
    // first.
    static constexpr size_t kMetaTypes = 400;

    // An NPC of the metatype with two skin materials, one of a renderer without the translucent
    // technique, and a "shadow" material of the skin's renderer.
    NPC* Make(const char* name = "") {
        auto* npc = new NPC(false);
        // Recorded at once, so that the destructor frees the NPC even when a later assertion ends
        // the test early.
        made_.push_back(npc);
        npc->name = name;
        npc->SetMetaType(npcType_);
        RefPtr<PartNode> model(new PartNode("char_ped"));
        // The order fixes the indices that Material, Alpha and Technique take: 0 and 1 are skin, 2
        // is plain, 3 is the shadow.
        for (int i = 0; i < 2; ++i) model->materials.push_back(quarra::CMaterial::allocate(skin_.get(), "skin"));
        model->materials.push_back(quarra::CMaterial::allocate(plain_.get(), "plain"));
        model->materials.push_back(quarra::CMaterial::allocate(skin_.get(), "shadow"));
        // Gives each material the same start, technique 0 and alpha 1, so any other value seen
        // later comes from the NPC's own fade code.
        for (auto& m : model->materials) {
            m->setTechnique(0);
            m->setParameterFloat(m->getRenderer()->getParameterID("Object_Alpha"), 0, 1.0f);
        }
        npc->sceneNode = model;
        npc->sceneNode->updateAbsoluteTransformation(0);
        return npc;
    }
    // Makes the player and publishes it as the global player object. The fixture holds one at a
    // time: a second call destroys the earlier player, so a case must fetch its own pointer and
    // not keep one from a previous case.
    Player* MakePlayer() {
        player_ = std::make_unique<Player>(false);
        player_->name = "hero";
        player_->sceneNode = new quarra::CEmptySceneNode(-1);
        player_->flags |= LevelObject::kFlagActive;
        SetPlayerObject(player_.get());
        return player_.get();
    }
    // The cast is valid for the PartNode model that Make builds. It must not be used on an NPC
    // whose node came from the pool or was set to null.
    static quarra::CMaterial* Material(NPC* npc, size_t i) {
        return static_cast<PartNode*>(npc->sceneNode.get())->materials[i].get();
    }
    float Alpha(NPC* npc, size_t i) { return FloatOf(Material(npc, i), "Object_Alpha"); }
    uint8_t Technique(NPC* npc, size_t i) { return Material(npc, i)->getBaseTechnique(); }
    // Technique ids belong to a renderer, so these two compare meaningfully with materials 0, 1
    // and 3, which use skin_, and not with material 2.
    uint8_t AlphaTechnique() const { return skin_->getTechniqueID(Character::kAlphaTechnique); }
    uint8_t OpaqueTechnique() const { return skin_->getTechniqueID(Character::kOpaqueTechnique); }
    // A dead body that may be despawned.
    static void Corpse(NPC* npc) {
        // Both bits are needed for a corpse to fade and go. The state bit alone gives a body that
        // is dead but stays, which the corpse case uses as its counter-example.
        npc->m_stateFlags |= Character::kStateDead;
        npc->flags |= 0x80;
    }
    // The items the drops made, by created metatype and amount.
    std::vector<std::pair<int32_t, int32_t>> Drops() {
        // Walks the lists in index order and each list from its head, so the result has a fixed
        // order. The cases compare whole vectors, which works without sorting because each of them
        // expects one item or none.
        std::vector<std::pair<int32_t, int32_t>> out;
        for (int list = 0; list < GameObjectManager::kListCount; ++list)
            for (LevelObject* o = manager->GetListHead(list); o; o = o->next)
                if (IsOfType(o->GetTypeRecord(), &Item::kTypeRecord))
                    out.emplace_back(o->metaTypeIndex, static_cast<Item*>(o)->amount);
        return out;
    }
    void ClearDrops() {
        for (int list = 0; list < GameObjectManager::kListCount; ++list)
            for (LevelObject* o = manager->GetListHead(list); o;) {
                // Read before the item is unlinked and unloaded, since o and its next pointer
                // can't be relied on afterwards.
                LevelObject* next = o->next;
                if (IsOfType(o->GetTypeRecord(), &Item::kTypeRecord)) {
                    manager->RemoveFromList(o);
                    o->Unload();
                }
                o = next;
            }
    }
    // Writes a serialised Item record into the metatype table at the given index, so that a drop
    // of that metatype has something to be created from. Index 320, for example, gets the name
    // "it320" and grows the table to 321 entries if it was shorter.
    void ItemTemplate(int32_t metaType) {
        ItemData r;
        char name[16];
        std::snprintf(name, sizeof name, "it%03d", int(metaType));
        // Assigns the common base part of the record and nothing else; the item's own fields are
        // filled in after it.
        static_cast<LevelObjectData&>(r) = leveltest::Common(name, Item::kTypeId, 0x3);
        r.amount = 10;
        r.respawnPeriod = 1000;
        if (manager->metaTypes.size() <= size_t(metaType)) manager->metaTypes.resize(size_t(metaType) + 1);
        const std::vector<uint8_t> bytes = leveltest::BytesOf(r);
        manager->metaTypes[size_t(metaType)].SetTemplate(bytes.data(), int32_t(bytes.size()));
        // The index has to be rebuilt after each change to the table, or lookups would not know
        // the new entry.
        manager->IndexMetaTypes();
    }

    int32_t npcType_ = -1;
    RefPtr<quarra::CMaterialRenderer> skin_, plain_;
    // Owning raw pointers, freed in the destructor. Cases of one test share this list, so their
    // NPCs all live until the test ends.
    std::vector<NPC*> made_;
    std::unique_ptr<Player> player_;
};

// Covers the way from the type registry to a live object: the entry found by name, the object it
// creates, and then the same type read from a byte stream by the manager's loader.
TEST_F(NpcObject, RegisteredByNameAndLoadedFromItsRecord) {
    const ObjectTypeEntry* entry = nullptr;
    for (int32_t i = 0; i < GetObjectTypes().Count(); ++i)
        if (std::string(GetObjectTypes().At(i)->name) == "NPC") entry = GetObjectTypes().At(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->typeId, NPC::kTypeId);
    LevelObject* made = entry->create(0);
    ASSERT_NE(AsNPC(made), nullptr);
    EXPECT_STREQ(made->GetTypeRecord()->name, "NPC");
    // Compares addresses, not names: the type check depends on the parent link leading to
    // Character's one record.
    EXPECT_EQ(made->GetTypeRecord()->parent, &Character::kTypeRecord);
    EXPECT_NE(AsCharacter(made), nullptr);
    delete made;

    // The loader's kind-10 row reads the whole record: the next record starts where it ended.
    NpcData r;
    static_cast<LevelObjectData&>(r) = leveltest::Common("", NPC::kTypeId);
    // Each field gets a different value so that a swapped read shows up. They come back as
    // m_killRespect 12, m_maxHealth 150, m_cashDrop 40 and m_level 1.
    r.param3 = 12;
    r.health = 150;
    r.cash = 40;
    r.followerClass = 1;
    // These two are not read back one by one. They are filled so that the reader has to consume
    // them, which the stream position checks.
    r.burstLengths = {100, 200};
    r.text = "pedestrian";
    std::vector<uint8_t> bytes = leveltest::BytesOf(r);
    const size_t first = bytes.size();
    const std::vector<uint8_t> second = leveltest::BytesOf(r);
    // An identical record follows the first, so a reader that takes too many bytes finds data
    // there and is caught by the position instead of stopping at the end of the buffer.
    bytes.insert(bytes.end(), second.begin(), second.end());
    BufferStream buffer(0, int32_t(bytes.size()), bytes.data());
    DataStream stream(&buffer, 0);
    LevelObject* loaded = manager->LoadGameObject(stream);
    NPC* npc = AsNPC(loaded);
    ASSERT_NE(npc, nullptr);
    // The position must equal the size of one record exactly; one byte more or less would put
    // every following object of a level file out of step.
    EXPECT_EQ(size_t(stream.Tell()), first);
    EXPECT_EQ(npc->m_maxHealth, 150);
    EXPECT_EQ(npc->m_cashDrop, 40);
    EXPECT_EQ(npc->m_killRespect, 12);
    EXPECT_EQ(npc->m_level, 1);
    EXPECT_EQ(npc->m_npcFlags, 0u);
    EXPECT_TRUE(npc->flags & LevelObject::kFlagPooledModel) << "NPCs load with bit 10 of the flag word";
    loaded->Unload();

    // A record cut short makes nothing.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + int(first) - 6);
    BufferStream shortBuffer(0, int32_t(cut.size()), cut.data());
    DataStream shortStream(&shortBuffer, 0);
    // Called directly, not through the loader, so the null result is the NPC reader's own answer
    // to a record that ends 6 bytes early.
    EXPECT_EQ(NPC::createFromStream(shortStream, 1), nullptr);
}

// Runs its cases in order on one fixture. Nothing is reset between them: NPCs stay alive and
// faction relations set by one case still hold in the next. Each case therefore makes its own NPCs
// and undoes what it changes in lists, drops and inventories.
TEST_F(NpcObject, LifecycleTable) {
    struct Case {
        const char* what;
        std::function<void(NpcObject&)> run;
    };
    const Case cases[] = {
        {"a named or aliased NPC neither fades in nor fades out as a corpse",
         [](NpcObject& t) {
             for (bool alias : {false, true}) {
                 SCOPED_TRACE(alias ? "aliased" : "named");
                 NPC* npc = t.Make(alias ? "" : "story_1");
                 if (alias) t.manager->SetAlias("guard_a", npc);
                 // Starts the NPC invisible with a full second of fade-in left. An ordinary NPC
                 // would reach an alpha of about 0.016 after the 16 ms update; a named or aliased
                 // one must be opaque at once.
                 npc->setFadeAlpha(true, 0.0f);
                 npc->m_fadeInActive = true;
                 npc->m_fadeInLeftMs = 1000;
                 npc->Update(16);
                 EXPECT_FALSE(npc->m_fadeInActive);
                 EXPECT_EQ(t.Alpha(npc, 0), 1.0f);
                 EXPECT_EQ(t.Technique(npc, 0), t.OpaqueTechnique());
                 Corpse(npc);
                 // 20 s of updates, well past the 8 s after which an unnamed corpse is gone.
                 for (int i = 0; i < 200; ++i) npc->Update(100);
                 // The corpse clock still stands at its start of -5000, the 5 s opaque period, so
                 // it has not run at all.
                 EXPECT_EQ(npc->m_deathFadeTimeMs, -5000);
                 EXPECT_FALSE(npc->flags & 0x1000);
                 EXPECT_EQ(t.Alpha(npc, 0), 1.0f);
                 if (alias) t.manager->RemoveAliases(npc);
             }
         }},
        {"a spawn arms the NPC with weapon 1 and unlimited ammunition; an unnamed one starts invisible",
         [](NpcObject& t) {
             for (bool named : {false, true}) {
                 SCOPED_TRACE(named ? "named" : "unnamed");
                 NPC* npc = t.Make(named ? "story_2" : "");
                 // Set beforehand so that the zero expected after the spawn proves the clearing.
                 npc->m_npcFlags = NPC::kMissionTarget;
                 // The debugger's "Add tab on spawn" gives the named one its page.
                 gAddTabOnSpawn = named;
                 npc->onspawn();
                 gAddTabOnSpawn = false;
                 EXPECT_EQ(npc->m_debuggerPage != nullptr, named);
                 npc->ReleaseDebugPage();
                 // The fade timer is started for both kinds. For the named one it has no visible
                 // effect, and its first Update ends it, as the case above shows.
                 EXPECT_TRUE(npc->m_fadeInActive);
                 EXPECT_EQ(npc->m_fadeInLeftMs, 1000);
                 EXPECT_EQ(npc->m_npcFlags, 0u) << "Init clears the flag word";
                 ASSERT_NE(npc->m_weapons, nullptr);
                 EXPECT_TRUE(WeaponManager::HasUnlimitedAmmo(*npc->m_weapons));
                 Weapon* weapon = npc->getCurrentWeapon();
                 ASSERT_NE(weapon, nullptr);
                 EXPECT_EQ(weapon, WeaponManager::GetInstance()->GetWeapon(1, *npc->m_weapons));
                 EXPECT_EQ(t.Alpha(npc, 0), named ? 1.0f : 0.0f);
                 EXPECT_EQ(npc->m_alphaTechniqueOn, !named);
                 // The inventory goes back to the manager and the pointer is cleared with it, so
                 // the NPC, which lives on until the fixture ends, does not refer to weapons
                 // another may be using.
                 WeaponManager::GetInstance()->ReleaseInventory(npc->m_weapons);
                 npc->m_weapons = nullptr;
             }
         }},
        {"an unnamed NPC fades in over a second from its spawn",
         [](NpcObject& t) {
             NPC* npc = t.Make();
             npc->setFadeAlpha(true, 0.0f);
             npc->m_fadeInActive = true;
             npc->m_fadeInLeftMs = 1000;
             // 250 of 1000 ms gives alpha 0.25. Three more such steps make exactly 1000 ms, where
             // the fade must end and the opaque technique must return.
             npc->Update(250);
             EXPECT_TRUE(npc->m_fadeInActive);
             EXPECT_NEAR(t.Alpha(npc, 0), 0.25f, 1e-5f);
             EXPECT_EQ(t.Technique(npc, 0), t.AlphaTechnique());
             for (int i = 0; i < 3; ++i) npc->Update(250);
             EXPECT_FALSE(npc->m_fadeInActive);
             EXPECT_EQ(t.Alpha(npc, 0), 1.0f);
             EXPECT_EQ(t.Technique(npc, 0), t.OpaqueTechnique());
         }},
        {"an unnamed corpse stays opaque 5 s, fades over 3 s, then is marked for removal",
         [](NpcObject& t) {
             NPC* npc = t.Make();
             Corpse(npc);
             // 50 steps of 100 ms end exactly on the 5 s boundary, where the body must still be
             // fully opaque.
             for (int i = 0; i < 50; ++i) npc->Update(100);
             EXPECT_EQ(t.Alpha(npc, 0), 1.0f) << "5 s opaque";
             EXPECT_FALSE(npc->flags & 0x1000);
             // Another 1500 ms is half of the 3000 ms fade, so alpha is 1 - 0.5 = 0.5. The last 15
             // steps complete it and bring both alpha 0 and the removal mark, bit 0x1000.
             for (int i = 0; i < 15; ++i) npc->Update(100);
             EXPECT_NEAR(t.Alpha(npc, 1), 0.5f, 1e-5f) << "half-way through the fade";
             EXPECT_FALSE(npc->flags & 0x1000);
             for (int i = 0; i < 15; ++i) npc->Update(100);
             EXPECT_EQ(t.Alpha(npc, 0), 0.0f);
             EXPECT_TRUE(npc->flags & 0x1000);
             // A corpse that may not be despawned stays.
             NPC* kept = t.Make();
             kept->m_stateFlags |= Character::kStateDead;
             for (int i = 0; i < 100; ++i) kept->Update(100);
             EXPECT_FALSE(kept->flags & 0x1000);
         }},
        {"a renderer without the translucent technique keeps its technique; \"shadow\" is never touched",
         [](NpcObject& t) {
             NPC* npc = t.Make();
             const uint8_t plainTechnique = t.Technique(npc, 2);
             npc->setFadeAlpha(true, 0.25f);
             EXPECT_TRUE(npc->m_alphaTechniqueOn);
             EXPECT_EQ(t.Technique(npc, 0), t.AlphaTechnique());
             EXPECT_EQ(t.Alpha(npc, 1), 0.25f);
             EXPECT_EQ(t.Technique(npc, 2), plainTechnique);
             EXPECT_EQ(t.Alpha(npc, 2), 0.25f) << "the alpha changes all the same";
             // The shadow material uses the skin's renderer and so could be switched; its name is
             // what keeps it out.
             EXPECT_EQ(t.Technique(npc, 3), 0) << "the shadow";
             EXPECT_EQ(t.Alpha(npc, 3), 1.0f);
             npc->setFadeAlpha(true, -2.0f);
             EXPECT_EQ(t.Alpha(npc, 0), 0.0f) << "clamped at 0";
             // With the first argument false the alpha passed in, 0.5 here, has no effect.
             npc->setFadeAlpha(false, 0.5f);
             EXPECT_FALSE(npc->m_alphaTechniqueOn);
             EXPECT_EQ(t.Technique(npc, 0), t.OpaqueTechnique());
             EXPECT_EQ(t.Technique(npc, 2), plainTechnique);
             EXPECT_EQ(t.Alpha(npc, 0), 1.0f) << "off is always opaque";
         }},
        {"damage from the followed character is ignored whatever the faction",
         [](NpcObject& t) {
             FactionsManager* factions = FactionsManager::GetInstance();
             // A relation of 1 is friendly and -1 hostile, as seen from the civilian faction that
             // each victim below belongs to.
             factions->SetRelation(FactionsManager::kCivilian, FactionsManager::kPolice, 1);
             factions->SetRelation(FactionsManager::kCivilian, FactionsManager::kPlayer, 1);
             factions->SetRelation(FactionsManager::kCivilian, FactionsManager::kSyndicate, -1);
             Player* player = t.MakePlayer();
             player->m_faction = FactionsManager::kPlayer;
             struct Hit {
                 const char* what;
                 int32_t faction;
                 bool followed;
                 bool isPlayer;
                 int32_t result;
             };
             // The first three rows show that following wins over any relation. The others show
             // the rule for a source that is not followed: a friendly NPC does no harm, a hostile
             // one does, and the player does even when friendly.
             for (const Hit& h : {Hit{"a hostile leader", FactionsManager::kSyndicate, true, false, 0},
                                  Hit{"a friendly leader", FactionsManager::kPolice, true, false, 0},
                                  Hit{"the player as leader", FactionsManager::kPlayer, true, true, 0},
                                  Hit{"a friendly stranger", FactionsManager::kPolice, false, false, 0},
                                  Hit{"a hostile stranger", FactionsManager::kSyndicate, false, false, 1},
                                  Hit{"the friendly player", FactionsManager::kPlayer, false, true, 1}}) {
                 SCOPED_TRACE(h.what);
                 NPC* npc = t.Make();
                 npc->m_faction = FactionsManager::kCivilian;
                 npc->m_health = npc->m_maxHealth = 100;
                 npc->flags |= Character::kObjectTargetable;
                 NPC* other = h.isPlayer ? nullptr : t.Make();
                 Character* source = h.isPlayer ? static_cast<Character*>(player) : other;
                 source->m_faction = h.faction;
                 if (h.followed) npc->m_followTarget = source;
                 EXPECT_EQ(npc->TakeDamage(10.0f, 1, source, 0), h.result);
                 // A hit that counts takes the full 10 points from 100; an ignored one must leave
                 // the health untouched as well as return 0.
                 EXPECT_EQ(npc->m_health, h.result ? 90 : 100);
                 // The source may be destroyed before this NPC is, so the link is not left behind.
                 npc->m_followTarget = nullptr;
             }
         }},
        {"an indirect kill (no source, kind 12 or 14) with the player as last attacker credits the player",
         [](NpcObject& t) {
             Player* player = t.MakePlayer();
             struct Hit {
                 int32_t kind;
                 bool viaPlayer;
                 int32_t respect;
             };
             int32_t respect = player->getRespect();
             // The last two rows bound the rule: kind 13 earns nothing although the player
             // attacked last, and kind 12 earns nothing when a stranger did.
             for (const Hit& h : {Hit{12, true, 7}, Hit{14, true, 7}, Hit{13, true, 0}, Hit{12, false, 0}}) {
                 SCOPED_TRACE(h.kind);
                 NPC* npc = t.Make();
                 npc->m_faction = FactionsManager::kCivilian;
                 npc->m_health = npc->m_maxHealth = 5;
                 npc->m_killRespect = 7;
                 // Either amount, 50 or the 1000 passed in, exceeds the 5 points of health, so
                 // each row is a kill whichever one its kind applies.
                 npc->m_pendingDamage = 50; // what kind 14 applies (a melee combo's end)
                 NPC* stranger = t.Make();
                 npc->m_lastAttacker = h.viaPlayer ? static_cast<LevelObject*>(player) : stranger;
                 EXPECT_EQ(npc->TakeDamage(1000.0f, h.kind, nullptr, 0), 1);
                 EXPECT_LE(npc->m_health, 0);
                 EXPECT_EQ(player->getRespect(), respect + h.respect);
                 // The baseline moves on with each row, so a row is judged by its own gain and not
                 // by the running total.
                 respect = player->getRespect();
             }
         }},
        {"cash drops with the outfit bonus and the shop factor, and never for a held object",
         [](NpcObject& t) {
             // The drops are created from metatypes, so the templates have to be in the table
             // before anyone dies.
             for (int32_t m : {78, 79, 320}) t.ItemTemplate(m);
             ShopManager::GetInstance()->tuning[6] = 1;
             struct Drop {
                 const char* what;
                 int32_t bonus;
                 bool held;
                 std::vector<std::pair<int32_t, int32_t>> items;
             };
             // The expected pickup is worked out with MapSpawnMetaType from the final amount,
             // since the mapping takes the amount as well as the kind. With 100 cash, a bonus of
             // 10 and a factor of 1 give 110; without the bonus it stays 100.
             const Drop drops[] = {
                 {"P = 10, G = 1", 10, false, {{Item::MapSpawnMetaType(NPC::kCashPickup, 110), 110}}},
                 {"P = 0", 0, false, {{Item::MapSpawnMetaType(NPC::kCashPickup, 100), 100}}},
                 {"held by the story", 10, true, {}},
             };
             for (const Drop& d : drops) {
                 SCOPED_TRACE(d.what);
                 NPC::s_outfitCashBonus = d.bonus;
                 NPC* npc = t.Make();
                 npc->m_cashDrop = 100;
                 if (d.held) NPC::StoryHeldObjects().push_back(npc);
                 // The second argument is the drop flag; the end of this case passes false there
                 // and expects nothing.
                 npc->die(false, true);
                 EXPECT_EQ(t.Drops(), d.items);
                 Item::ClearScriptItems();
                 t.ClearDrops();
                 NPC::StoryHeldObjects().clear();
             }
             // Under the vehicle that knocked it down the cash pickup is the other kind.
             CreatePhysicsWorld();
             {
                 // The inner block makes the car go before DestroyPhysicsWorld, because its body
                 // belongs to that world.
                 physkit::VehicleActor car("car", {1000, 0, 0});
                 physkit::AddBox(car.body, 200, 100, 0, 150);
                 car.m_body = car.body;
                 NPC* victim = t.Make();
                 victim->SetPosition({1000, 20, 0});
                 victim->m_hitByVehicle = &car;
                 victim->m_cashDrop = 100;
                 NPC::s_outfitCashBonus = 0;
                 // Checked first, because the pickup kind tested below depends on it: the victim
                 // must have m_hitByVehicle set and stand at the car, here 20 units from its
                 // centre.
                 ASSERT_TRUE(victim->isUnderVehicle());
                 victim->die(false, true);
                 const std::vector<std::pair<int32_t, int32_t>> under = {
                     {Item::MapSpawnMetaType(NPC::kCashPickupUnderVehicle, 100), 100}};
                 EXPECT_EQ(t.Drops(), under);
                 // The car is a local that ends with this block while the victim lives on, so the
                 // pointer must not remain.
                 victim->m_hitByVehicle = nullptr;
                 car.m_body = nullptr; // the actor destroys its body itself
                 t.ClearDrops();
             }
             DestroyPhysicsWorld();
             // Without the drop flag nothing drops.
             NPC* quiet = t.Make();
             quiet->m_cashDrop = 100;
             quiet->die(false, false);
             EXPECT_TRUE(t.Drops().empty());
         }},
        {"the weapon drops only when it can be dropped",
         [](NpcObject& t) {
             t.ItemTemplate(320);
             for (bool droppable : {false, true}) {
                 SCOPED_TRACE(droppable);
                 NPC* npc = t.Make();
                 npc->m_weapons = WeaponManager::GetInstance()->AcquireInventory();
                 npc->m_weapons->selectByIndex = true;
                 Weapon* gun = WeaponManager::GetInstance()->GetWeapon(3, *npc->m_weapons);
                 ASSERT_NE(gun, nullptr);
                 gun->metaTypeIndex = 320;
                 // The flag is set or cleared explicitly in both passes, so the outcome does not
                 // depend on how the weapon was set up or left by an earlier user of the
                 // inventory.
                 if (droppable)
                     gun->flags |= Weapon::kFlagDroppable;
                 else
                     gun->flags &= ~Weapon::kFlagDroppable;
                 npc->m_weaponIndex = 3;
                 npc->die(false, true);
                 int pickups = 0;
                 // Counts just the pickup mapped from the gun's metatype 320, so any other item
                 // would not disturb the result.
                 for (auto& [m, amount] : t.Drops()) pickups += m == Item::MapSpawnMetaType(320, -1);
                 EXPECT_EQ(pickups, droppable ? 1 : 0);
                 if (droppable) {
                     EXPECT_EQ(npc->m_weapons->selection, 1) << "weapon 1 in hand after the drop";
                 }
                 t.ClearDrops();
                 WeaponManager::GetInstance()->ReleaseInventory(npc->m_weapons);
                 npc->m_weapons = nullptr;
             }
         }},
        {"the mission entry is added once and removed wholly",
         [](NpcObject& t) {
             NPC* npc = t.Make("target_1");
             NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
             // Called twice on purpose: the second call must find the existing entry and not add
             // another.
             npc->setMissionTarget(true, true);
             npc->setMissionTarget(true, true);
             EXPECT_TRUE(npc->isMissionTarget());
             EXPECT_TRUE(npc->flags & Character::kObjectTargetable);
             int entries = 0;
             for (const MenuMapPoint& p : menus->mapPoints) entries += p.object == npc;
             EXPECT_EQ(entries, 1);
             // A second entry for the same object from elsewhere goes too.
             menus->mapPoints.push_back(MenuMapPoint{npc, 3, 99, 0});
             // The extra entry differs from the NPC's own in its other values, so removal has to
             // go by object and must not stop at the first match.
             npc->setMissionTarget(false, true);
             EXPECT_FALSE(npc->isMissionTarget());
             for (const MenuMapPoint& p : menus->mapPoints) EXPECT_NE(p.object, npc);
             // Its death takes it off the list and counts a tracked object less.
             ScriptManager::GetInstance()->trackedObjectCount = 2;
             npc->setMissionTarget(true, true);
             // Dying without drops still has to end the mission mark, so the map does not keep a
             // pointer to the body.
             npc->die(false, false);
             EXPECT_FALSE(npc->isMissionTarget());
             EXPECT_TRUE(menus->mapPoints.empty());
         }},
        {"after Deactivate no NPC's target, named vehicle's driver seat or player's target points at it",
         [](NpcObject& t) {
             Player* player = t.MakePlayer();
             NPC* npc = t.Make();
             NPC* hunter = t.Make();
             NPC* bystander = t.Make();
             // (Any vehicle lets go of a leaving character through the removal notice; the named
             // one's driver seat is cleared by the NPC itself.)
             TestVehicle named, unnamed;
             named.name = "getaway";
             named.SetSeatCount(2);
             unnamed.SetSeatCount(1);
             named.GetSeat(0)->occupant = npc;
             unnamed.GetSeat(0)->occupant = npc;
             for (LevelObject* o : std::initializer_list<LevelObject*>{npc, hunter, bystander, &named, &unnamed})
                 t.manager->AddToList(o, 0);
             npc->flags |= LevelObject::kFlagActive;
             hunter->m_target = npc;
             // The control: this target is not the one leaving, so it must survive the clearing.
             bystander->m_target = hunter;
             player->m_target = npc;
             npc->Deactivate();
             EXPECT_EQ(hunter->m_target, nullptr);
             EXPECT_EQ(bystander->m_target, hunter);
             EXPECT_EQ(named.GetSeat(0)->occupant, nullptr);
             EXPECT_EQ(player->m_target, nullptr);
             // Emptied by hand so that the local vehicle does not end its life with an occupant
             // still in the seat.
             unnamed.GetSeat(0)->occupant = nullptr;
             // The vehicles are locals and must be out of the manager's list before they go. The
             // list check is needed because Deactivate may already have unlinked an object.
             for (LevelObject* o : std::initializer_list<LevelObject*>{npc, hunter, bystander, &named, &unnamed})
                 if (o->list) t.manager->RemoveFromList(o);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run(*this);
    }
}

} // namespace

namespace {

// Two NPCs of one pooled model spawned in turn: the pool's instance is bound once, when the
// metatype prepares its instances, and each NPC that takes it gets that binding and its hands.
TEST_F(NpcObject, PooledInstancesAreBoundOnceAndLendTheirHands) {
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    std::vector<RefPtr<quarra::ISceneNode>> models;
    // Stands in for loading a model file: it builds a root with the two hand nodes as children
    // under the names NPC looks for. The models vector keeps a reference to each so they can be
    // taken apart at the end.
    pool->SetModelMaker([&models](const std::string&) {
        RefPtr<quarra::ISceneNode> root(new quarra::CEmptySceneNode(-1));
        root->setName("char_ped");
        for (const char* hand : {NPC::kLeftHand, NPC::kRightHand}) {
            RefPtr<quarra::ISceneNode> node(new quarra::CEmptySceneNode(-1));
            node->setName(hand);
            root->addChild(node.get());
        }
        models.push_back(root);
        return root;
    });
    // One instance is enough and is the point: both NPCs must get the same node in turn. 255 is
    // the value for a failed registration.
    const uint8_t slot = pool->RegisterFile("npc_ped.bdae", 1, nullptr);
    ASSERT_NE(slot, 255);
    manager->metaTypes[size_t(npcType_)].poolSlot = slot;
    NPC* first = Make();
    NPC* second = Make();
    // Drops the models Make gave them, so that the nodes they get later come from the pool.
    // HasSceneNode must still be true, as the metatype's pool slot can supply one.
    first->sceneNode = second->sceneNode = nullptr;
    ASSERT_TRUE(first->HasSceneNode());

    // The counters are static and run on across tests, so differences are compared, not absolute
    // values.
    const int32_t pooledBefore = NPC::GetPooledBindCount();
    first->PostLoad();
    second->PostLoad();
    EXPECT_EQ(NPC::GetPooledBindCount(), pooledBefore + 1) << "the one instance, once";
    // Taken after both PostLoad calls; from here on neither counter may move, whatever is spawned
    // or released.
    const int32_t built = Character::GetBuiltBindingCount();
    const int32_t pooled = NPC::GetPooledBindCount();

    quarra::ISceneNode* node = first->CreateSceneNode(0, nullptr, 1);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(first->m_leftHandNode, nullptr);
    ASSERT_NE(first->m_rightHandNode, nullptr);
    EXPECT_STREQ(first->m_leftHandNode->getName(), NPC::kLeftHand);
    EXPECT_STREQ(first->m_rightHandNode->getName(), NPC::kRightHand);
    EXPECT_EQ(first->m_leftHandNode->getParent(), node);
    const NPC::NodeRecord* record = NPC::FindNodeRecord(node);
    ASSERT_NE(record, nullptr);
    // Saved before the release clears the member, to compare with the hand the second NPC
    // receives.
    quarra::ISceneNode* left = first->m_leftHandNode;
    first->ReleaseSceneNode();
    EXPECT_EQ(first->sceneNode, nullptr);
    EXPECT_EQ(first->m_leftHandNode, nullptr);
    EXPECT_EQ(first->m_rightHandNode, nullptr);

    // The pool has a single instance, so this succeeds because first gave it back. The same root
    // and the same left hand show that the binding travels with the instance.
    EXPECT_EQ(second->CreateSceneNode(0, nullptr, 1), node) << "the instance given back";
    EXPECT_EQ(second->m_leftHandNode, left);
    EXPECT_EQ(Character::GetBuiltBindingCount(), built) << "no skeleton bound at spawn";
    EXPECT_EQ(NPC::GetPooledBindCount(), pooled);
    // The world's teardown forgets the records: an NPC still holding one lets go of its binding.
    manager->AddToList(second, 0);
    NPC::ForgetNodeRecords();
    EXPECT_EQ(NPC::FindNodeRecord(node), nullptr);
    EXPECT_EQ(second->m_animator.getBinding().model, nullptr);
    EXPECT_EQ(second->m_leftHandNode, nullptr);
    manager->RemoveFromList(second);
    // The node is still held after its record is forgotten and must be given back before the pool
    // is reset.
    second->ReleaseSceneNode();
    pool->Reset();
    for (auto& model : models) model->removeAll();
}

} // namespace
