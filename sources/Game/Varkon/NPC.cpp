// The non-player character: its class and registration, loading from the spawn record, the
// pooled skeleton binding, spawn and fades, damage and kill credit, death with its drops, the
// mission-target mark and the clean-up when it leaves the world. The AI step is NPCState.cpp.
#include "Game/Varkon/NPC.h"

#include "Core/StandInCalls.h"
#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/EnvZoneMgr.h"
#include "Game/Render/ShadowManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/AnimatorTree.h"
#include "Game/Varkon/CharacterDebugPage.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/NPCRules.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/SceneAnimationSet.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Item.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "Game/World/World.h"
#include "IO/DataStream/DataStream.h"
#include "kzf/console/Console.h"
#include "kzf/debugger/Profiler.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

using namespace quarra;

constinit const RttiRecord NPC::kTypeRecord = {kRttiMagic, &Character::kTypeRecord, "NPC"};

int32_t NPC::s_outfitCashBonus = 0;

namespace {

const ObjectTypeAutoReg g_register(NPC::kTypeId, "NPC", NPC::create, NPC::createFromStream);

constexpr uint8_t kNoTechnique = 255;
constexpr uint16_t kNoParameter = 0xFFFF;
// The object flag bits the NPC sets: the removal of a faded corpse, may be despawned.
constexpr uint32_t kObjectRemove = 0x1000;
constexpr uint32_t kObjectDespawnable = 0x80;

std::atomic<int32_t> g_pooledBinds{0};

} // namespace

// What one pooled model instance keeps: the skeleton binding made once for it (with the set and
// tree built for it when the model is no character-pool instance) and the two hand nodes. The
// node reference keeps the instance's node alive as long as the record.
struct NPC::NodeRecord {
    RefPtr<ISceneNode> node;
    SkeletonBinding binding;
    std::unique_ptr<SceneAnimationSet> set;
    std::unique_ptr<AnimatorTree> tree;
    ISceneNode* leftHand = nullptr;
    ISceneNode* rightHand = nullptr;

    ~NodeRecord() {
        if (binding.shadow) ShadowManager::GetInstance()->RemoveShadow(binding.shadow);
        binding = SkeletonBinding();
        if (tree) tree->destroy();
        if (set) set->release();
    }
};

namespace {

std::mutex g_recordLock;
// Never destroyed at exit: the scene manager may be gone by then. The world's teardown forgets
// the records while it still stands.
std::map<const ISceneNode*, std::unique_ptr<NPC::NodeRecord>>& Records() {
    static auto* records = new std::map<const ISceneNode*, std::unique_ptr<NPC::NodeRecord>>;
    return *records;
}

// A hand node by its UID (a model written without UIDs: by its name). The model keeps it.
ISceneNode* HandNode(ISceneNode* node, const char* id) {
    if (RefPtr<ISceneNode> found = node->findNodeByUID(id)) return found.get();
    return node->findNodeByName(id).get();
}

// The pool's setup of an instance: its skeleton bound once, for every NPC that will take it.
void BindInstance(ISceneNode* node, void* owner) {
    if (!node) return;
    {
        std::lock_guard<std::mutex> lock(g_recordLock);
        if (Records().count(node)) return;
    }
    auto record = std::make_unique<NPC::NodeRecord>();
    record->node = node;
    const NPC* npc = static_cast<const NPC*>(owner);
    const int32_t library = GameObjectManager::GetInstance()->StubFlag() ? 2
                            : npc                                        ? npc->m_animator.getBinding().library
                                                                         : 0;
    Character::bindSkeleton(record->binding, node, library, record->set, record->tree);
    if (record->binding.shadow) ShadowManager::GetInstance()->AddShadow(record->binding.shadow);
    record->leftHand = HandNode(node, NPC::kLeftHand);
    record->rightHand = HandNode(node, NPC::kRightHand);
    ++g_pooledBinds;
    std::lock_guard<std::mutex> lock(g_recordLock);
    Records().emplace(node, std::move(record));
}

const char* MaterialName(const CMaterial* material) {
    return material ? material->getName() : "";
}

} // namespace

NPC* AsNPC(LevelObject* object) {
    if (!object) return nullptr;
    const RttiRecord* record = object->GetTypeRecord();
    return record == &NPC::kTypeRecord || IsOfType(record, &NPC::kTypeRecord) ? static_cast<NPC*>(object) : nullptr;
}

const NPC::NodeRecord* NPC::FindNodeRecord(const ISceneNode* node) {
    std::lock_guard<std::mutex> lock(g_recordLock);
    const auto it = Records().find(node);
    return it == Records().end() ? nullptr : it->second.get();
}

int32_t NPC::GetPooledBindCount() {
    return g_pooledBinds.load();
}

void NPC::ForgetNodeRecords() {
    std::map<const ISceneNode*, std::unique_ptr<NodeRecord>> records;
    {
        std::lock_guard<std::mutex> lock(g_recordLock);
        records.swap(Records());
    }
    if (records.empty()) return;
    // The NPCs that still hold an instance's binding let go of it first: their later resets
    // play animations on whatever tree they hold.
    GameObjectManager* manager = GameObjectManager::GetInstance();
    for (int32_t list = 0; list < GameObjectManager::kListCount; ++list)
        for (LevelObject* o = manager->GetListHead(list); o; o = o->next) {
            NPC* npc = AsNPC(o);
            if (!npc || !npc->sceneNode || !records.count(npc->sceneNode.get())) continue;
            npc->m_animator.setBinding(SkeletonBinding());
            npc->m_leftHandNode = npc->m_rightHandNode = nullptr;
        }
}

// --- construction and loading ------------------------------------------------------------------

NPC::NPC(bool deleteOnUnload) : Character(deleteOnUnload) {
    m_npcFlags = 0;
}

NPC::~NPC() = default;

LevelObject* NPC::create(int32_t deleteOnUnload) {
    return new NPC(deleteOnUnload != 0);
}

LevelObject* NPC::createFromStream(DataStream& stream, int32_t deleteOnUnload) {
    NpcData record;
    if (!record.Read(stream)) {
        kzf::Println("NPC: the spawn record of \"%s\" is cut short or damaged; no character", record.name.c_str());
        return nullptr;
    }
    auto* npc = new NPC(deleteOnUnload != 0);
    npc->Load(record);
    npc->PostLoad();
    return npc;
}

void NPC::Load(const NpcData& record) {
    kzf::ProfileScope scope("NPC::Load");
    // The level object takes its flag word from the record: NPCs load with bit 10 set.
    NpcData flagged = record;
    flagged.flags |= kFlagPooledModel;
    Character::Load(flagged);
    m_killRespect = record.param3;
    m_defaultBehavior = BehaviorManager::characterBehavior;
    if (m_behavior) m_behavior->SetBehavior(m_defaultBehavior);
    // The fighting values, the animation set (a bad index keeps the set, with a log line).
    m_cashDrop = NpcRules::ApplyRecord(*this, record);
    // A model of its own (no pool slot): bound here, once.
    if (!HasSceneNode() && sceneNode) {
        SkeletonBinding binding = m_animator.getBinding();
        bindAnimation(binding, nullptr, false);
        m_animator.setBinding(binding);
        m_leftHandNode = HandNode(sceneNode.get(), kLeftHand);
        m_rightHandNode = HandNode(sceneNode.get(), kRightHand);
    }
}

void NPC::PostLoad() {
    Character::PostLoad();
    if (HasSceneNode())
        SceneNodeManager::GetInstance()->prepareInstances(GetSceneNodeSlot(), this, kPoolWords, GetNodeCallback());
}

// --- the pooled node ---------------------------------------------------------------------------

NodeCallback NPC::GetNodeCallback() const {
    return &BindInstance;
}

ISceneNode* NPC::CreateSceneNode(int32_t words, void* out, int32_t attach) {
    if (!HasSceneNode() || sceneNode) return sceneNode.get();
    LevelObject::CreateSceneNode(words ? words : kPoolWords, out, attach);
    if (!sceneNode) return nullptr;
    // A pool that did not call back (an instance built before this NPC's metatype prepared it)
    // is bound now, once for the instance.
    BindInstance(sceneNode.get(), this);
    const NodeRecord* record = FindNodeRecord(sceneNode.get());
    if (!record) return sceneNode.get();
    m_animator.setBinding(record->binding);
    m_leftHandNode = record->leftHand;
    m_rightHandNode = record->rightHand;
    if (ISceneNode* model = record->binding.model; model && model != sceneNode.get())
        if (World* world = World::GetIfMade())
            if (ISceneNode* root = world->GetRootNode()) root->addChild(model);
    return sceneNode.get();
}

void NPC::ReleaseSceneNode() {
    if (!HasSceneNode() || !sceneNode) return;
    if (ISceneNode* model = m_animator.getBinding().model; model && model != sceneNode.get())
        sceneNode->addChild(model);
    LevelObject::ReleaseSceneNode();
    m_animator.setBinding(SkeletonBinding());
    m_leftHandNode = m_rightHandNode = nullptr;
}

// --- activation, spawn and the frame --------------------------------------------------------------

void NPC::armForSpawn() {
    WeaponManager* weapons = WeaponManager::GetInstance();
    if (!m_weapons) {
        kzf::ProfileScope scope("weapon");
        m_weapons = weapons->AcquireInventory();
    }
    // Its own weapon objects, by weapon index: the inventory makes each (hidden) the first time
    // it is asked for, and the index the record gives is the weapon in hand.
    WeaponManager::SetSelectByIndex(*m_weapons, true);
    WeaponManager::SetUnlimitedAmmo(*m_weapons, true);
    selectWeapon(1);
    equipWeapon(getCurrentWeapon(), false, true);
}

void NPC::Activate() {
    Character::Activate();
    updateTargetHostility(nullptr, 0);
    m_timedFlag = true;
    m_lyingTime = 0;
    m_property42 = false;
    m_npcFlags = 0;
    m_health = m_maxHealth;
    armForSpawn();
}

void NPC::Init() {
    Character::Init();
    kzf::ProfileScope scope("npc init");
    if ((flags & 0x1) || (flags & kObjectDespawnable)) {
        kzf::ProfileScope physics("initphysic");
        createBody();
    }
    if (sceneNode && m_body) {
        World* world = World::GetIfMade();
        ISceneNode* root = world ? world->GetRootNode() : nullptr;
        if (sceneNode->getParent() != root) {
            kzf::ProfileScope reparent("reparent");
            updateAbsolutePosition(true);
        }
    }
    {
        kzf::ProfileScope anims("anims");
        playAnimation(kAnimIdle, 1.0f, 125, &Character::onAnimationEnd);
        playAnimation(kAnimIdleSub, 1.0f, 125, &Character::onAnimationEnd);
    }
    kzf::ProfileScope rest("npc rest");
    m_aimedAtBy = nullptr;
    m_hitByVehicle = nullptr;
    m_hitByObject = nullptr;
    m_stateFlags = m_stateFlags2 = 0;
    m_npcFlags = 0;
}

void NPC::onspawn() {
    Character::onspawn();
    m_fadeInActive = true;
    m_fadeInLeftMs = NpcRules::kFadeInMs;
    armForSpawn();
    if (!IsNamedOrAliased()) setFadeAlpha(true, 0.0f);
    CreateDebugPageOnSpawn(this);
}

void NPC::Update(int32_t dt) {
    kzf::ProfileScope scope("npc::update");
    // 1. The corpse of an unnamed NPC that may be despawned fades, then goes.
    const uint32_t life = (m_stateFlags & (kStateDying | kStateDead)) >> 12;
    if (life == 2 && (flags & kObjectDespawnable) && !IsNamedOrAliased()) {
        const NpcRules::CorpseFadeStep step = NpcRules::AdvanceCorpseFade(m_deathFadeTimeMs, dt);
        if (sceneNode) {
            for (uint32_t i = 0; i < sceneNode->getMaterialCount(); ++i) {
                RefPtr<CMaterial> material = sceneNode->getMaterial(i);
                CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
                const uint16_t parameter = renderer ? renderer->getParameterID("Object_Alpha") : kNoParameter;
                if (parameter != kNoParameter) material->setParameterFloat(parameter, 0, step.alpha);
            }
        }
        for (int32_t handle : {int32_t(kFxBody), int32_t(kFxExplosionBlood), int32_t(kFxShotgunBlood)})
            if (m_effects[handle].node) m_effects[handle].SetAlpha(step.alpha);
        if (step.remove) {
            flags |= kObjectRemove;
            return;
        }
    }
    // 2. Cover and the AI step while alive.
    if (!IsDead()) {
        if (m_canUseCoversInCombat && m_pollForCover && hasFirearm() && (IsNamedOrAliased() || m_isAlerted)) {
            if (!m_inCover) pollForCover();
        } else if (m_inCover) {
            resetCover();
            m_coverStance = 0;
        }
        updateState();
    }
    // 3. The character's frame.
    Character::Update(dt);
    // A named NPC says where its first frame finds it, when it sits down in a vehicle, and on a
    // path where it walks, every two seconds of its frames.
    if (!m_announced && !name.empty()) {
        m_announced = true;
        const vector3d at = GetPosition();
        kzf::Println("NPC %s: in the world at (%.0f, %.0f, %.0f)", name.c_str(), double(at.X), double(at.Y), double(at.Z));
    }
    if (!name.empty() && isSeated() != m_seatReported) {
        m_seatReported = isSeated();
        if (m_seatReported)
            kzf::Println("NPC %s: seated in %s, seat %d", name.c_str(), m_currentVehicle->name.c_str(), int(m_seat));
    }
    // (Not while it gets into or sits in a vehicle: hung under a door node its position is the
    // node's own.)
    const bool busyWithSeat = isSeated() || m_inSeatTransition || (m_stateFlags & kStateBlocked);
    if (m_path && !name.empty() && !IsDead() && !busyWithSeat) {
        m_walkReportMs += std::max(dt, 0);
        if (m_walkReportMs >= kWalkReportMs) {
            m_walkReportMs = 0;
            const vector3d at = GetPosition();
            kzf::Println("NPC %s: walking at (%.0f, %.0f, %.0f)", name.c_str(), double(at.X), double(at.Y), double(at.Z));
        }
    }
    // 4. The spawn fade-in.
    if (m_fadeInActive) {
        const NpcRules::FadeInStep step = NpcRules::AdvanceFadeIn(m_fadeInLeftMs, dt, IsNamedOrAliased());
        if (step.ended) {
            m_fadeInActive = false;
            setFadeAlpha(false, 1.0f);
        } else {
            setFadeAlpha(true, step.alpha);
        }
    }
}

void NPC::setFadeAlpha(bool on, float alpha) {
    if (!sceneNode) {
        m_alphaTechniqueOn = on;
        return;
    }
    const float value = on ? std::max(alpha, 0.0f) : 1.0f;
    for (uint32_t i = 0; i < sceneNode->getMaterialCount(); ++i) {
        RefPtr<CMaterial> material = sceneNode->getMaterial(i);
        if (!material || !std::strcmp(MaterialName(material.get()), "shadow")) continue;
        CMaterialRenderer* renderer = material->getRenderer();
        if (!renderer) continue;
        const uint16_t parameter = renderer->getParameterID("Object_Alpha");
        if (parameter != kNoParameter) material->setParameterFloat(parameter, 0, value);
        if (on && !m_alphaTechniqueOn) {
            const uint8_t technique = renderer->getTechniqueID(kAlphaTechnique);
            if (technique != kNoTechnique) material->setTechnique(technique);
        } else if (!on && m_alphaTechniqueOn) {
            const uint8_t alphaTechnique = renderer->getTechniqueID(kAlphaTechnique);
            const uint8_t opaque = renderer->getTechniqueID(kOpaqueTechnique);
            if (alphaTechnique != kNoTechnique && material->getBaseTechnique() == alphaTechnique && opaque != kNoTechnique)
                material->setTechnique(opaque);
        }
    }
    if (!on && m_alphaTechniqueOn) ApplyMultilight(GetCurrentZoneMultilightLevel());
    m_alphaTechniqueOn = on;
}

// --- damage and death ---------------------------------------------------------------------------

int32_t NPC::TakeDamage(float amount, int32_t kind, LevelObject* source, int32_t value) {
    Character* player = AsCharacter(GetPlayerObject());
    Character* attacker = AsCharacter(source);
    if (source && source == m_followTarget) return 0;
    if (attacker && NpcRules::IgnoresDamageFrom(attacker, m_followTarget, player,
                                                FactionsManager::GetInstance()->IsFriendly(m_faction, attacker->m_faction)))
        return 0;
    const int32_t result = Character::TakeDamage(amount, kind, source, value);
    const bool credit = source ? source == player && player
                               : NpcRules::PlayerGetsCredit(nullptr, AsCharacter(m_lastAttacker), player, kind);
    if (result == 1 && credit) {
        if (Player* current = Player::GetCurrent(); current && current == player) {
            current->orderFollowersToAttack(this);
            if (m_health > 0) {
                current->reportCharacterHurt(this);
            } else {
                // The crime of the kill and the respect it is worth; the mission counts the kill
                // when the death is played (Character::die credits the last attacker).
                current->rewardDestruction(this, m_killRespect);
                if (m_lastDamageKind >= 0) RecordStandInCall("GameStatistics::DamageKill " + std::to_string(m_lastDamageKind));
            }
        }
    }
    onThreat(source);
    if (source) playSound(11);
    return result;
}

void NPC::clearMissionMark() {
    if (isMissionTarget()) {
        setMissionTarget(false, true);
        if (ScriptManager* scripts = ScriptManager::GetInstance()) scripts->OnTrackedObjectRemoved();
    }
    if (flags & kFlagMinimapMarker) {
        CHudManager::GetInstance()->SetObjectOnMiniMap(this, false, 0);
        NativeMenuMgr::GetInstance()->RemoveMapPoints(this);
    }
}

std::vector<const LevelObject*>& NPC::StoryHeldObjects() {
    static std::vector<const LevelObject*> held;
    return held;
}

void NPC::die(bool withAnimation, bool drop) {
    Character::die(withAnimation);
    clearMissionMark();
    stopShooting();
    const std::vector<const LevelObject*>& held = StoryHeldObjects();
    if (drop && std::find(held.begin(), held.end(), this) == held.end()) dropItems();
}

void NPC::dropItems() {
    selectWeapon(m_weaponIndex);
    Weapon* weapon = m_weapons ? WeaponManager::GetInstance()->GetCurrentWeapon(m_weapons) : nullptr;
    if (weapon && weapon->IsDroppable()) {
        Item::SpawnPickup(weapon->metaTypeIndex, GetPosition(), -1, true);
        selectWeapon(1);
        equipWeapon(getCurrentWeapon(), false, true);
    }
    if (m_cashDrop >= 1) {
        const int32_t amount =
            NpcRules::CashDropAmount(m_cashDrop, s_outfitCashBonus, ShopManager::GetInstance()->GetTuningValue(6));
        Item::SpawnPickup(isUnderVehicle() ? kCashPickupUnderVehicle : kCashPickup, GetPosition(), amount, true);
    }
}

// --- marks, aim and weapons -----------------------------------------------------------------------

void NPC::setMissionTarget(bool on, bool withMarker) {
    if (WantedLevelManager::IsPolice(this)) m_scriptValue0 = 38;
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    if (on) {
        m_npcFlags |= kMissionTarget;
        flags |= kObjectTargetable;
        if (withMarker) {
            SetMarker(0);
            CHudManager::GetInstance()->SetObjectOnMiniMap(this, true, 0);
            if (!menus->HasMapPoint(this)) menus->AddMapPoint(this, GetMapIcon());
        }
    } else {
        m_npcFlags &= ~kMissionTarget;
        CHudManager::GetInstance()->SetObjectOnMiniMap(this, false, 0);
        menus->RemoveMapPoints(this);
        SetMarker(-1);
    }
}

void NPC::setAimedAt(bool on, Character* aimer) {
    if (!on) {
        m_aimedAtBy = nullptr;
        return;
    }
    const Weapon* weapon = aimer ? aimer->getCurrentWeapon() : nullptr;
    if (weapon && weapon->GetWeaponId() >= 1 && weapon->GetWeaponId() <= 6) return;
    if (aimer && IsPlayer(aimer))
        if (Player* player = Player::GetCurrent()) player->reportAimedAt(this);
    if (!m_aimedAtBy) playSound(10);
    m_aimedAtBy = aimer;
}

void NPC::selectWeapon(int32_t id) {
    if (!m_weapons) return;
    WeaponManager* weapons = WeaponManager::GetInstance();
    if (Weapon* current = weapons->GetCurrentWeapon(m_weapons)) current->StopFireSound(GetPosition(), this);
    weapons->SelectWeapon(this, id, *m_weapons);
    if (Weapon* selected = weapons->GetCurrentWeapon(m_weapons)) {
        kzf::ProfileScope scope("reload");
        selected->Reload(m_weapons);
    }
    m_property60 = m_property60b = false;
}

bool NPC::isTargetable() const {
    if (IsDead() || m_animator.isPlaying(62)) return false;
    if (isSeated() && m_seat == 0) return false;
    return (flags & kObjectTargetable) != 0;
}

// --- leaving the world ------------------------------------------------------------------------------

void NPC::setupMaterials() {
    Character::setupMaterials();
    m_npcFlags = 0;
}

void NPC::Unload() {
    setupMaterials();
    Character::Unload();
}

void NPC::OnDespawn() {
    if (m_currentVehicle) m_currentVehicle->removeOccupant(this);
    Character::OnDespawn();
    setFadeAlpha(false, 1.0f);
}

void NPC::Deactivate() {
    if (!IsActive()) return;
    clearMissionMark();
    Character::Deactivate();
    GameObjectManager::GetInstance()->ForEachInList(
        0, [](LevelObject*, int32_t&) { return true; },
        [this](LevelObject* object, int32_t) {
            if (NPC* other = AsNPC(object)) {
                if (other->m_target == this) other->m_target = nullptr;
                return;
            }
            Vehicle* vehicle = AsVehicle(object);
            if (!vehicle || !vehicle->IsNamedOrAliased()) return;
            VehicleSeat* driver = vehicle->GetSeat(0);
            if (!driver || driver->occupant != this) return;
            driver->occupant = nullptr;
            if (markerVariant != -1 && vehicle->markerVariant == markerVariant) vehicle->SetMarker(-1);
        });
    if (Character* player = AsCharacter(GetPlayerObject()); player && player->m_target == this) {
        player->m_target = nullptr;
        RecordStandInCall("Player::RefreshTargetDisplay");
    }
}
