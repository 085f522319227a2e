/*
 * Loads, spawns, shows, respawns and hands out the items a player can take. Availability rests on
 * one number: an item can be taken while respawnTimer has reached a non-zero respawnPeriod, and
 * taking a placed item sets the timer to 0 so that UpdateBy counts it up again. Pickup runs the
 * whole take in a fixed order, checks, effect, sound, collection and save, then removal, because a
 * spawned item is destroyed at the end. The file-level lists hold plain pointers to live items, so
 * an item has to leave them before it dies. A cash drop is a separate metatype that replaces
 * itself with a cash item once its clip has ended.
 */
#include "Game/World/Item.h"

#include "Game/AI/WantedLevelManager.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/Minimap.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PooledNode.h"

#include "Core/GameQueries.h"
#include "IO/Audio/SoundManager.h"
#include "IO/DataStream/DataStream.h"
#include "StateMachine/StateMachine.h"
#include "kzf/console/Console.h"
#include "quarra/gui/ITimelineController.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace quarra;

constinit const RttiRecord Item::kTypeRecord = {kRttiMagic, &Transformation::kTypeRecord, "Item"};

namespace {

// Registered during static initialisation, so the type id is tied to the stream loader without a
// call from elsewhere.
const ObjectTypeAutoReg g_register(Item::kTypeId, "Item", CreateObjectOf<Item>, Item::CreateFromStream);

constexpr int32_t kWantedReduction = 367;
constexpr int32_t kCashDrop = 79;
constexpr int32_t kCash = 78;
constexpr int32_t kFirstCollectible = 157;
constexpr int32_t kCashDisplayMs = 3000;
constexpr int32_t kMaxPowerCharges = 5;
constexpr int32_t kMaxStock = 10;
// Entries of Achievements::CountCollectible.
enum { kCountArmour, kCountPower53, kCountPower181, kCountPower522, kCountHealth, kCountStock };
// The texts after the collectible counter, by list.
constexpr int32_t kCollectibleTexts[Item::kCollectibleLists] = {12791, 12793, 12790};

// Indexed by metatype minus 157. The vectors do not own the items; LeaveLists takes the pointers
// out again.
std::vector<Item*> g_collectibles[Item::kCollectibleLists];
int32_t g_collectibleCounters[Item::kCollectibleLists] = {};
std::vector<Item*> g_scriptItems;

// given, created (78 is handled by amount).
constexpr int32_t kSpawnMap[][2] = {
    {1, 4},     {2, 3},     {8, 9},     {15, 16},   {51, 52},   {79, 78},   {80, 81},   {176, 179},
    {177, 178}, {194, 195}, {196, 199}, {197, 198}, {200, 201}, {202, 205}, {203, 204}, {245, 246},
    {248, 249}, {268, 269}, {294, 295}, {301, 302}, {309, 310}, {321, 322}, {326, 327}, {333, 334},
    {379, 382}, {380, 381}, {401, 402}, {410, 411}, {416, 418}, {506, 509}, {507, 508},
};

bool WantedLevelActive() {
    return WantedLevelManager::GetInstance()->level > 0;
}

// Each difference is widened to double before it is multiplied, so long distances do not lose
// precision in the comparison with kShowRangeSq.
double DistanceSq(const vector3d& a, const vector3d& b) {
    const vector3d d = a - b;
    return double(d.X) * d.X + double(d.Y) * d.Y + double(d.Z) * d.Z;
}

} // namespace

// --- record -----------------------------------------------------------------------------------

bool ItemData::Read(DataStream& s) {
    const bool common = LevelObjectData::Read(s);
    int64_t left = BytesLeft(s);
    bool whole = common && left >= 4;
    secondValue = s.ReadInt();
    pickupSound.clear();
    left = BytesLeft(s);
    if (left < 4) {
        s.ReadInt();
        whole = false;
    } else if (const int32_t length = s.PeekInt(); length > 0 && int64_t(length) > left - 4) {
        // The length itself takes 4 of the bytes left. With 20 left, a length of 16 is accepted
        // and 17 is refused.
        kzf::Println("ItemData: sound length %d does not fit the %lld bytes left; no sound", int(length),
                     static_cast<long long>(left - 4));
        // With an unusable length the position of the later fields is unknown, so the rest is
        // skipped. The check of `left` below then yields weaponIndex -1 and a false result.
        s.Seek(0, 2);
        whole = false;
    } else {
        s.ReadString(pickupSound);
    }
    left = BytesLeft(s);
    amount = s.ReadInt();
    respawnPeriod = s.ReadInt();
    // The last three fields take 12 bytes together. When fewer are left the read still happens but
    // its value is dropped for -1, so a cut record cannot turn the item into a weapon.
    weaponIndex = left >= 12 ? s.ReadInt() : (s.ReadInt(), -1);
    return whole && left >= 12;
}

// Must keep the field order of Read: the sound goes out as its length, then its bytes with no
// terminator.
void ItemData::Write(DataStream& s) const {
    LevelObjectData::Write(s);
    s.WriteInt(secondValue);
    s.WriteInt(int32_t(pickupSound.size()));
    for (char c : pickupSound) s.WriteByte(int8_t(c));
    s.WriteInt(amount);
    s.WriteInt(respawnPeriod);
    s.WriteInt(weaponIndex);
}

// --- lifetime ---------------------------------------------------------------------------------

Item::Item(bool deleteOnUnload) : Transformation(deleteOnUnload) {}

// Covers an item deleted without Unload; after an Unload this finds nothing left to erase.
Item::~Item() {
    LeaveLists();
}

// May run more than once for an item: collectibleList_ goes back to -1, and erasing an absent
// pointer changes nothing.
void Item::LeaveLists() {
    if (collectibleList_ >= 0) {
        std::vector<Item*>& list = g_collectibles[collectibleList_];
        std::erase(list, this);
        // Numbering starts again with the next level's items once every item of the list went.
        if (list.empty()) g_collectibleCounters[collectibleList_] = 0;
        collectibleList_ = -1;
    }
    std::erase(g_scriptItems, this);
}

void Item::Unload() {
    // The node goes first, while the item is still whole, so its clip cannot call back into an
    // unloaded item.
    ReleaseSceneNode();
    LeaveLists();
    Transformation::Unload();
}

void Item::PostLoad() {
    Transformation::PostLoad();
    if (HasSceneNode()) SceneNodeManager::GetInstance()->prepareInstances(GetSceneNodeSlot(), this, 0);
}

// --- scene node -------------------------------------------------------------------------------

namespace {

// Every material of the named child takes the technique of that name of its renderer.
void SetChildTechnique(ISceneNode* node, const char* child, const char* technique) {
    RefPtr<ISceneNode> target = node->findNodeByName(child);
    if (!target) return;
    for (uint32_t i = 0; i < target->getMaterialCount(); ++i) {
        RefPtr<CMaterial> material = target->getMaterial(i);
        const CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
        // 255 stands for "no such technique" here, so a material without a renderer or without
        // that technique keeps the one it has.
        const uint8_t id = renderer ? renderer->getTechniqueID(technique) : 255;
        if (id != 255) material->setTechnique(id);
    }
}

} // namespace

void Item::SetDefaultTechnique(ISceneNode* model, const char* nodeId) {
    RefPtr<ISceneNode> target = model && nodeId ? model->findNodeByUID(nodeId) : nullptr;
    RefPtr<CMaterial> material = target && target->getMaterialCount() > 0 ? target->getMaterial(0) : nullptr;
    const CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    const uint8_t id = renderer ? renderer->getTechniqueID("default") : 255;
    if (id != 255) material->setTechnique(id);
}

ISceneNode* Item::CreateSceneNode(int32_t a, void* out, int32_t b) {
    ISceneNode* node = Transformation::CreateSceneNode(a, out, b);
    if (node) SetupGlow(node, metaTypeIndex == kCashDrop);
    return node;
}

// Sets up both kinds of glow. A drop plays its clip once and reports the end through the callback,
// while other items loop and also get the muzzle flash technique. Without a clip controller only
// the glow technique is set.
void Item::SetupGlow(ISceneNode* node, bool drop) {
    SetChildTechnique(node, "pickup_glow-mesh", "default");
    IClipTimelineController* clip = FirstClipController(node);
    if (!clip) return;
    if (drop) {
        clip->setLoop(false);
        clip->setEndCallback(&Item::OnDropAnimationEnd, this);
    } else {
        clip->setLoop(true);
        SetChildTechnique(node, "muzzle_flash-mesh", "default");
    }
    clip->setClipByName("pickup");
    // Rewinds to the clip's own start, which need not be 0, after the clip has been chosen.
    clip->setTime(clip->Start);
    clip->setSpeed(1.0f);
}

void Item::ReleaseSceneNode() {
    // The user data is compared first so that a callback registered for another object stays in
    // place. This has to come before the base call, while sceneNode still leads to the clip.
    if (IClipTimelineController* clip = FirstClipController(sceneNode.get()); clip && clip->EndCallbackUserData == this)
        clip->setEndCallback(nullptr, nullptr);
    Transformation::ReleaseSceneNode();
}

void Item::HideGlow() {
    if (!sceneNode) return;
    RefPtr<ISceneNode> glow = sceneNode->findNodeByName("pickup_glow-node");
    if (!glow) return;
    // The glow is moved 10000 units along Z relative to its parent instead of being removed, so
    // the node tree stays as it was.
    matrix4 away;
    away.setTranslation(vector3d(0.0f, 0.0f, 10000.0f));
    glow->setRelativeTransformation(away);
}

// Unhooks itself first so the end is reported once, then only sets a flag. UpdateBy sees the flag
// and calls FinishDrop.
void Item::OnDropAnimationEnd(IClipTimelineController* clip, void* data) {
    if (clip) clip->setEndCallback(nullptr, nullptr);
    if (auto* item = static_cast<Item*>(data)) item->dropEnded_ = true;
}

void Item::FinishDrop() {
    dropEnded_ = false;
    // Calls MakePickup directly because SpawnPickup would map 78 with a non-zero amount back to 79
    // and start another drop. It runs before the destruction since it needs this item's position
    // and amount.
    MakePickup(kCash, GetPosition(), amount);
    ReleaseSceneNode();
    GameObjectManager::GetInstance()->DestroyObject(this, false);
}

LevelObject* Item::CreateFromStream(DataStream& stream, int32_t deleteOnUnload) {
    ItemData record;
    // The result is not looked at, so a cut record still makes an item from the fields that Read
    // filled.
    record.Read(stream);
    Item* item = new Item(deleteOnUnload != 0);
    item->Load(record);
    item->PostLoad();
    return item;
}

void Item::Load(const ItemData& record) {
    Transformation::Load(record);
    // Narrowed to 16 bits, as is the amount below: values outside -32768 to 32767 wrap.
    secondValue = int16_t(record.secondValue);
    pickupSound = record.pickupSound;
    amount = int16_t(record.amount);
    respawnPeriod = record.respawnPeriod;
    weaponIndex = record.weaponIndex;

    // A full timer makes the item available from the start, unless its period is 0.
    respawnTimer = uint32_t(respawnPeriod);
    if (metaTypeIndex == kWantedReduction && !WantedLevelActive()) {
        if (flags & kFlagVisible) Hide();
        // One short of the period, so the item is unavailable now but returns at the first counted
        // update once a wanted level exists. With a period of 30000 the timer starts at 29999, and
        // 16 ms more passes the limit.
        respawnTimer = uint32_t(respawnPeriod - 1);
    }
    // Metatypes 157, 158 and 159 give lists 0, 1 and 2; anything else falls outside the range and
    // is not registered.
    const int32_t list = metaTypeIndex - kFirstCollectible;
    if (IsGameplayInteractive() && list >= 0 && list < kCollectibleLists) {
        if (g_collectibles[list].empty()) g_collectibleCounters[list] = 0;
        // The index is the item's place in load order, and the saved state is looked up by it.
        // Loading the items of a list in another order would therefore match them with the wrong
        // saved entries.
        saveIndex = g_collectibleCounters[list];
        if (IsSavedCollectibleTaken(list, saveIndex)) {
            collected = true;
            if (list > 0) Hide();
        }
        // Taken items are counted and listed too, which keeps later indices stable and lets
        // OnCollected show the full total.
        ++g_collectibleCounters[list];
        g_collectibles[list].push_back(this);
        collectibleList_ = list;
    }
}

// Returns a reference to the live list, which changes as items load and leave. A list number out
// of range gives a shared empty vector, so the reference is valid in either case.
const std::vector<Item*>& Item::GetCollectibles(int32_t list) {
    static const std::vector<Item*> none;
    return list >= 0 && list < kCollectibleLists ? g_collectibles[list] : none;
}

const std::vector<Item*>& Item::GetScriptItems() {
    return g_scriptItems;
}

// --- spawning ---------------------------------------------------------------------------------

int32_t Item::MapSpawnMetaType(int32_t metaType, int32_t amount) {
    if (metaType == kCash) return amount != 0 ? kCashDrop : kCash;
    for (const auto& row : kSpawnMap)
        if (row[0] == metaType) return row[1];
    return metaType;
}

Item* Item::MakePickup(int32_t created, const vector3d& position, int32_t amount) {
    GameObjectManager* manager = GameObjectManager::GetInstance();
    const MetaType* meta = manager->GetMetaType(created);
    // The kind is checked before anything is created, and the created object's type record after
    // it; the static_cast below relies on the second check.
    if (!meta || meta->kind != kTypeId) {
        kzf::Println("Item::SpawnPickup: metatype %d is not an item", int(created));
        return nullptr;
    }
    LevelObject* object = manager->CreateFromMetaType(created);
    if (!object || !IsOfType(object->GetTypeRecord(), &kTypeRecord)) {
        kzf::Println("Item::SpawnPickup: metatype %d made no item", int(created));
        if (object) object->Unload();
        return nullptr;
    }
    Item* item = static_cast<Item*>(object);
    item->name.clear();
    item->SetPosition(position);
    // -1 is reserved for "keep the template's amount", so it cannot be passed as a real amount.
    if (amount != -1) item->amount = int16_t(amount);
    item->flags |= uint32_t(kFlagActive) | kFlagSpawnedItem;
    manager->AddToList(item, 1);
    // Makes the pickup available at once, whatever the template left in the timer. onspawn comes
    // last so that it sees the final position, flags and list.
    item->respawnTimer = uint32_t(item->respawnPeriod);
    item->onspawn();
    return item;
}

Item* Item::SpawnPickup(int32_t metaType, const vector3d& position, int32_t amount, bool scatter) {
    const int32_t created = MapSpawnMetaType(metaType, amount);
    const MetaType* meta = GameObjectManager::GetInstance()->GetMetaType(created);
    // Repeats MakePickup's check so that the log line can name both the requested and the mapped
    // metatype.
    if (!meta || meta->kind != kTypeId) {
        kzf::Println("Item::SpawnPickup: metatype %d (from %d) is not an item", int(created), int(metaType));
        return nullptr;
    }
    vector3d at = position;
    if (scatter) {
        // Each roll lies between -1 and 1 in steps of 0.01. Scaling to unit length puts the item
        // exactly 30 units away in the XY plane and 75 higher in Z. Rolls of 0.6 and 0.8 have
        // length 1 and give the offset (18, 24, 75). If both are 0 the division is skipped and
        // only the Z offset remains.
        float x = float(std::rand() % 201 - 100) * 0.01f;
        float y = float(std::rand() % 201 - 100) * 0.01f;
        const float length = std::sqrt(x * x + y * y);
        if (length > 0.0f) {
            x /= length;
            y /= length;
        }
        at += vector3d(30.0f * x, 30.0f * y, 75.0f);
    }
    return MakePickup(created, at, amount);
}

Item* Item::SpawnScriptItem(int32_t metaType, const vector3d& position) {
    if (metaType == -1) return nullptr;
    // Amount -1 keeps the template's value, but it is not 0, so metatype 78 still spawns as the
    // drop 79.
    Item* item = SpawnPickup(metaType, position, -1, false);
    if (item) g_scriptItems.push_back(item);
    return item;
}

void Item::ClearScriptItems() {
    // Works on a copy because destroying an item makes it erase itself from g_scriptItems, which
    // would upset a loop over that vector.
    const std::vector<Item*> items = g_scriptItems;
    g_scriptItems.clear();
    for (Item* item : items) Remove(item);
}

// The item may be gone when this returns, so callers must not touch it afterwards; those here
// leave at once or move on to the next item.
void Item::Remove(Item* item) {
    item->ReleaseSceneNode();
    GameObjectManager::GetInstance()->DestroyObject(item, true);
}

// --- update -----------------------------------------------------------------------------------

float Item::Update() {
    UpdateBy(uint32_t(StateMachine::GetInstance()->GetFrameTime()));
    return 1.0f;
}

void Item::RemoveMarkers() {
    if (Minimap* minimap = GetHudMinimap()) minimap->RemoveObjectMarker(this);
    NativeMenuMgr::GetInstance()->RemoveMapPoints(this);
}

// Handles a finished drop first, then a requested skip, then one of two states: an available item
// is checked for range, an unavailable one counts towards its return. Paths that destroy the item
// return immediately.
void Item::UpdateBy(uint32_t elapsedMs) {
    if (dropEnded_) {
        FinishDrop();
        return;
    }
    // Swallows one whole update, including its elapsed time, so the respawn count does not advance
    // either.
    if (skipNextUpdate) {
        skipNextUpdate = false;
        return;
    }
    if (sceneNode) LevelObject::Update();
    // A wanted-level reduction is withdrawn while there is no wanted level, and its timer stands
    // still for that time.
    const bool frozen = metaTypeIndex == kWantedReduction && !WantedLevelActive();
    if (IsAvailable(this)) {
        if (frozen) {
            if (IsSpawnedItem()) {
                Remove(this);
                return;
            }
            if (flags & kFlagVisible) Hide();
            respawnTimer = uint32_t(respawnPeriod - 1);
            flags &= ~uint32_t(kFlagAvailable);
            // Needed here because Hide leaves the markers of this metatype alone.
            RemoveMarkers();
            return;
        }
        const double distanceSq = DistanceSq(GetPosition(), CameraManager::GetInstance()->GetPosition());
        // At exactly 5000 units the item still counts as in range.
        if (distanceSq > kShowRangeSq) {
            if (flags & kFlagVisible) {
                // A spawned item out of range keeps its node and is only flagged, while a placed
                // one gives up its node until the camera comes back.
                if (IsSpawnedItem())
                    flags |= kFlagFar;
                else
                    Hide();
            }
        } else if (!(flags & kFlagVisible)) {
            Show();
        }
        return;
    }
    if (frozen) return;
    respawnTimer += elapsedMs;
    // Comparing with period - 1 as unsigned makes a period of 0 wrap to the largest value, which
    // the timer can never exceed, so such an item never returns. For a period of 30000, 29990 plus
    // 16 ms passes 29999 and the timer is set to 30000. The item is shown by a later update, when
    // the range check runs.
    if (respawnTimer > uint32_t(respawnPeriod - 1)) {
        respawnTimer = uint32_t(respawnPeriod);
        flags |= kFlagAvailable;
        if (Minimap* minimap = GetHudMinimap()) minimap->AddObjectMarker(this, mapIcon);
        NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
        // The map point may still be there from before, so it is added only when missing.
        if (!menus->HasMapPoint(this)) menus->AddMapPoint(this, mapIcon);
    }
}

void Item::Hide() {
    ReleaseSceneNode();
    flags &= ~uint32_t(kFlagVisible);
    // A wanted-level reduction keeps its markers when it is hidden for distance; UpdateBy and
    // Apply remove them when it really goes.
    if (mapIcon != 255 && metaTypeIndex != kWantedReduction) RemoveMarkers();
    if (list) MoveToList(1);
}

void Item::Show() {
    CreateSceneNode(0, nullptr, 0);
    flags |= kFlagVisible;
    if (mapIcon != 255 && metaTypeIndex != kWantedReduction)
        if (Minimap* minimap = GetHudMinimap()) minimap->AddObjectMarker(this, mapIcon);
    if (list) MoveToList(0);
}

// --- taking -----------------------------------------------------------------------------------

bool Item::IsAvailable(const Item* item) {
    // A period of 0 means never available, even with a full timer. A period of -1 becomes
    // 4294967295 as unsigned, so once taken the item would need about 49 days to return.
    return item && item->respawnPeriod != 0 && item->respawnTimer >= uint32_t(item->respawnPeriod);
}

bool Item::CanPickup(const Item* item) {
    if (!item) return false;
    // A weapon index outranks the metatype, here and in Apply, so a weapon item can be taken
    // whatever its metatype.
    if (item->weaponIndex != -1) return true;
    // The player's values where they live: the current player's, the saved record's before one
    // exists.
    PlayerStandIn* player = Player::GetInstance();
    switch (item->metaTypeIndex) {
    // Armour is replaced, not added up, so it must be better than what is worn: with 50 on, an
    // item of 50 is refused and stays in place.
    case 17: case 18: case 19: return player->getArmor() < item->amount;
    case 53: case 181: case 273: case 522: {
        const Player::PlayerPower* power = player->getPower(PlayerStandIn::PowerKindOfMetaType(item->metaTypeIndex));
        return power && power->charges < kMaxPowerCharges;
    }
    case 78: case 320: case 157: case 158: case 159: return true;
    case 206: case 247: return player->isHurt();
    case 336: return player->stockCounter < kMaxStock;
    case kWantedReduction: return WantedLevelActive();
    // Includes the cash drop 79, which therefore cannot be taken until it has turned into 78.
    default: return false;
    }
}

// Gives the effect without asking IsAvailable or CanPickup, so limits such as the charge and stock
// maximum hold only when the caller has checked them, as Pickup does.
void Item::Apply(Item* item, bool /*autoEquip: the weapon manager decides what is slotted*/) {
    PlayerStandIn* player = Player::GetInstance();
    Achievements* achievements = Achievements::GetInstance();
    const int32_t meta = item->metaTypeIndex;
    if (item->weaponIndex != -1) {
        WeaponManager::GetInstance()->PickupWeapon(item->weaponIndex, item->amount, nullptr);
        return;
    }
    switch (meta) {
    case 17: case 18: case 19:
        player->setArmor(item->amount);
        player->setArmorAbsorb(item->secondValue);
        achievements->CountCollectible(kCountArmour, item->saveIndex);
        break;
    case 53: case 181: case 273: case 522:
        if (Player::PlayerPower* power = player->getPower(PlayerStandIn::PowerKindOfMetaType(meta))) power->AddCharge();
        if (meta == 273) CHudManager::GetInstance()->FlashHealthBar(false);
        // 273 has no entry of its own: it adds a charge like the other powers but is counted under
        // health.
        achievements->CountCollectible(meta == 53    ? kCountPower53
                                       : meta == 181 ? kCountPower181
                                       : meta == 522 ? kCountPower522
                                                     : kCountHealth,
                                       item->saveIndex);
        break;
    case 78: case 320: {
        player->addCash(item->amount, kCashDisplayMs);
        StoryManager* story = StoryManager::GetInstance();
        // The running mission keeps its own total of cash taken from 78 and 320; the cash of 159
        // below is not added to it.
        if (story->IsMissionRunning()) story->GetMission()->cashCollected += float(item->amount);
        achievements->AddPickupCash(item->amount);
        break;
    }
    case 157: case 158:
        achievements->MarkCollectible(meta - kFirstCollectible, item->saveIndex);
        break;
    case 159:
        player->addCash(item->amount, kCashDisplayMs);
        achievements->MarkCollectible(2, item->saveIndex);
        break;
    case 206: case 247:
        if (player->isHurt()) player->heal(item->amount);
        if (meta == 206)
            achievements->CountItemUse();
        else
            achievements->CountCollectible(kCountHealth, item->saveIndex);
        break;
    case 336:
        ++player->stockCounter;
        achievements->CountCollectible(kCountStock, item->saveIndex);
        break;
    case kWantedReduction:
        WantedLevelManager::GetInstance()->DropLevels(item->amount);
        item->RemoveMarkers();
        achievements->AddToTotal(item->amount);
        break;
    default: break;
    }
}

void Item::PlayPickupSound(const Item* item) {
    if (item->pickupSound.empty()) return;
    SoundManager* sound = SoundManager::GetInstance();
    // The flag belongs to the shared sound manager, so it is set for this one call and cleared
    // right after, or later sounds would be affected.
    sound->oneShot = true;
    sound->playEx(item->pickupSound, 1.0f, 1.0f, false);
    sound->oneShot = false;
}

void Item::OnCollected(Item* item) {
    const int32_t list = item->metaTypeIndex - kFirstCollectible;
    if (list >= 0 && list < kCollectibleLists) {
        item->collected = true;
        const std::vector<Item*>& items = g_collectibles[list];
        // Counted afresh each time, including items marked as taken by Load. With 3 of 20 taken
        // the text starts with "3/20 ".
        const auto count = std::count_if(items.begin(), items.end(), [](const Item* i) { return i->collected; });
        char counter[32];
        std::snprintf(counter, sizeof counter, "%d/%d ", int(count), int(items.size()));
        TextManager* texts = TextManager::GetInstance();
        const char* text = texts ? texts->GetString(kCollectibleTexts[list]) : nullptr;
        CHudManager::GetInstance()->SetText(8, std::string(counter) + (text ? text : ""));
    }
    // Reached for every kind of item, not only collectibles, so each pickup writes the save file.
    SaveFile().Save(GetSaveFileName());
}

void Item::Pickup(Item* item, bool autoEquip) {
    // After a placed item is taken its timer is 0, so a repeated call in the same frame stops here
    // and gives nothing twice.
    if (!IsAvailable(item) || !CanPickup(item)) return;
    Apply(item, autoEquip);
    PlayPickupSound(item);
    OnCollected(item);
    if (item->IsSpawnedItem()) {
        // Must stay behind the effect, sound and collection, which all read the item.
        Remove(item);
        return;
    }
    if (item->flags & kFlagVisible) item->Hide();
    item->respawnTimer = 0;
}

// Fills the timer only. The item appears at a later update if the camera is near enough, and one
// with a period of 0 stays unavailable.
void Item::MakeAvailable(Item* item) {
    if (item) item->respawnTimer = uint32_t(item->respawnPeriod);
}

// Ends like Pickup but gives no effect, sound, counter text or save, so loading a game does not
// reward the player again.
void Item::SetTaken(Item* item) {
    if (!item) return;
    if (item->IsSpawnedItem()) {
        Remove(item);
        return;
    }
    if (item->flags & kFlagVisible) item->Hide();
    item->respawnTimer = 0;
}
