/*
 * Carries out the script commands that act on the player: cash and level, clothes and shop items,
 * stored positions, input and ammo switches, and a wait for a sniper target. Nearly all do their
 * work in Start; the sniper wait marks its target there and then polls in Update until the
 * player's sight is on it. Commands that need a player mostly fetch one through CurrentPlayerOrLog
 * and return when there is none. RegisterPlayerCommands enters them in the table of creators.
 */
#include "Game/Scripts/PlayerCommands.h"

#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Scripts/ObjectiveMarks.h"
#include "Game/Scripts/Script.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/LevelObject.h"

#include "kzf/console/Console.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

// This template body is visible only in this source file, so the commands that call it have to be
// defined here too. The player is looked up afresh on every call; the flag limits only the log
// line, not the lookup.
template <class Params>
Player* PlayerCommandOf<Params>::CurrentPlayerOrLog() {
    Player* player = Player::GetCurrent();
    if (!player && !reportedNoPlayer_) {
        reportedNoPlayer_ = true;
        kzf::Println("%s: there is no player; the command does nothing", Params::kName);
    }
    return player;
}

namespace {

// The text of a text id; empty without a text manager.
std::string ClothesNameOf(int32_t textId) {
    TextManager* texts = TextManager::GetInstance();
    const char* text = texts ? texts->GetString(textId) : nullptr;
    return text ? std::string(text) : std::string();
}

// Empties the outfit slot of the category of the clothes of that name (none for a category
// outside the three slots).
void ClearClothesCategorySlot(const std::string& name) {
    OutfitManager::GetInstance()->ClearSlot(ShopManager::GetInstance()->GetItemCategory(name));
}

// The last level of the table a loop up to `level` reaches: levels past the table unlock and
// reveal nothing, so the loops stop at its last level whatever level a script or file gives.
int32_t LastLevelOfTable(int32_t level) {
    // The result is an inclusive bound: with a table of 10 levels, level 50 gives 9 and level 3
    // gives 3. An empty table gives -1, so loops counting up from 0 do not run.
    return std::min(level, StoryManager::GetInstance()->GetLevelCount() - 1);
}

} // namespace

// --- progression and money ---------------------------------------------------------------------

void PlayerGiveCash::Start() {
    Player* player = CurrentPlayerOrLog();
    if (!player) return;
    if (amount >= 1) {
        // Through the record the cash display still reads, which hands the cash to the player.
        Player::GetInstance()->addCash(amount, kCashDisplayMs);
        return;
    }
    // The most negative amount has no positive counterpart: it takes as much as there can be.
    player->spendCash(amount == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -amount);
}

// A level of 0 or more restarts the player at that level with no cash, no bought skills and the
// start record's two objects hidden. A negative level restores the start record instead: its
// level, cash, skills and the same two objects shown.
void PlayerSetLevel::Start() {
    Player* player = CurrentPlayerOrLog();
    if (!player) return;
    StoryManager* story = StoryManager::GetInstance();
    // The player's own upgrades take precedence; the shared instance serves only when the player
    // has none.
    Upgrades* skills = player->m_upgrades ? player->m_upgrades : Upgrades::GetInstance();
    player->setLevel(level, true);
    StartLevelRecord start;
    if (level >= 0) {
        player->m_levelShown = level;
        player->setLevelProgress(0);
        player->setDisplayedLevelProgress(0);
        // This branch needs the record only for the two objects it hides below; its level and cash
        // are not used here.
        StoryManager::ReadStartRecord(start);
        story->RefreshShopItems();
        story->ResetShopItemFlags();
        // Items are taken back before the loop below unlocks those of levels 0 to the last, so the
        // unlocking works on a cleared shop.
        story->TakeBackAllShopItems();
        Player::GetInstance()->displayLevel = -1;
        const int32_t last = LastLevelOfTable(level);
        for (int32_t l = 0; l <= last; ++l) story->UnlockLevelItems(l, true);
        player->setCash(0);
        skills->ResetAll();
        // Set after ResetAll, so that the reset cannot overwrite the points handed out here.
        skills->points = player->m_earnedSkillPoints;
        story->HideObject(start.objectA);
        story->HideObject(start.objectB);
        for (int32_t l = 0; l <= last; ++l) story->RevealLevelObjects(l);
        return;
    }
    StoryManager::ReadStartRecord(start);
    Player::GetInstance()->displayLevel = start.level;
    const int32_t last = LastLevelOfTable(start.level);
    for (int32_t l = 0; l <= last; ++l) story->UnlockLevelItems(l, true);
    player->setCash(start.cash);
    skills->ResetAll();
    for (int32_t k = 0; k < StartLevelRecord::kSkillCount; ++k) {
        const char* skill = StoryManager::GetStartSkillName(k);
        // Each skill is bought one level at a time and applied after each purchase: 3 recorded
        // points mean three rounds of BuyLevel and Apply. The count is capped at kMaxLevel, and
        // the first refused purchase ends this skill only; the next one is still tried.
        for (int32_t n = 0; n < std::min(start.skillPoints[k], Upgrades::kMaxLevel); ++n) {
            if (!skills->BuyLevel(skill)) break;
            skills->Apply(skill);
        }
    }
    story->RevealObject(start.objectA);
    story->RevealObject(start.objectB);
}

// --- clothes and shop items --------------------------------------------------------------------

void PlayerEquip::Start() {
    const std::string name = ClothesNameOf(textId);
    // The slot is emptied before the item is looked up, so a name that matches no shop item puts
    // nothing on in its place.
    ClearClothesCategorySlot(name);
    OutfitManager* outfit = OutfitManager::GetInstance();
    if (ShopItem* item = outfit->FindShopItemByName(name)) outfit->Equip(item);
}

void PlayerUnequip::Start() {
    ClearClothesCategorySlot(ClothesNameOf(textId));
}

void PlayerUnlock::Start() {
    if (ShopItem* item = ShopManager::GetInstance()->FindItemById(shopItemId)) item->locked = false;
}

void PlayerLock::Start() {
    if (ShopItem* item = ShopManager::GetInstance()->FindItemById(shopItemId)) item->locked = true;
}

void PlayerBuy::Start() {
    if (ShopItem* item = ShopManager::GetInstance()->FindItemById(shopItemId)) item->Give(Player::GetCurrent(), 1);
}

void PlayerUnbuy::Start() {
    if (ShopItem* item = ShopManager::GetInstance()->FindItemById(shopItemId)) item->TakeBack(Player::GetCurrent());
}

// --- the player's state ------------------------------------------------------------------------

void PlayerSetName::Start() {
    if (Player* player = CurrentPlayerOrLog()) player->setNameId(textId);
}

void PlayerSwitch::Start() {
    // The role text is resolved through the owning script when the command starts, not when it is
    // loaded.
    LevelObject* target = owner->ResolveRole(character);
    if (!target) {
        kzf::Println("PlayerSwitch: \"%s\" names no object; the player stays", character.c_str());
        return;
    }
    Player::switchTo(target);
}

void PlayerStorePosition::Start() {
    if (Player* player = CurrentPlayerOrLog()) player->storePosition();
}

void PlayerRestorePosition::Start() {
    if (Player* player = CurrentPlayerOrLog()) player->restorePosition();
}

void PlayerRecordFakePosition::Start() {
    Player* player = CurrentPlayerOrLog();
    if (!player) return;
    const quarra::vector3d at = player->GetPosition();
    const float position[3] = {at.X, at.Y, at.Z};
    NativeMenuMgr::GetInstance()->SetFakePlayerPosition(position);
}

void PlayerSetInInputs::Start() {
    Player* player = Player::GetCurrent();
    // Takes effect only while the script's subject is the current player; otherwise it does
    // nothing and logs nothing.
    if (player && owner->subject == player) player->setInInputs(value != 0);
}

void PlayerSetUnlimitedAmmo::Start() {
    Player* player = CurrentPlayerOrLog();
    if (player && player->m_weapons) WeaponManager::SetUnlimitedAmmo(*player->m_weapons, value != 0);
}

void PlayerSetUnlimitedAmmo::Rewind() {
    Player* player = CurrentPlayerOrLog();
    // Sets the opposite of value, as no earlier state is kept: after a start with 1 the rewind
    // switches unlimited ammo off, after a start with 0 it switches it on.
    if (player && player->m_weapons) WeaponManager::SetUnlimitedAmmo(*player->m_weapons, value == 0);
}

// --- the sniper wait ---------------------------------------------------------------------------

void PlayerWaitForTargetInSniperSight::Start() {
    // Resolved once here; Update and Rewind work with this pointer and do not look the role up
    // again.
    targetObject = owner->ResolveRole(target);
    if (!targetObject) {
        kzf::Println("PlayerWaitForTargetInSniperSight: \"%s\" names no object; the wait does not end",
                     target.c_str());
        return;
    }
    if (markTarget) MarkObjectForPlayer(targetObject, 0);
}

int32_t PlayerWaitForTargetInSniperSight::Update(int32_t) {
    const Player* player = Player::GetCurrent();
    // A return of 0 keeps the wait going, which covers an unresolved target and a missing player
    // as well as a sight on something else. The comparison is by identity, so only this very
    // object ends the wait.
    if (!targetObject || !player || player->getSniperTarget() != targetObject) return 0;
    if (markTarget) UnmarkObjectForPlayer(targetObject);
    return 1;
}

void PlayerWaitForTargetInSniperSight::Rewind() {
    // Takes the marks off when the wait is rewound before the target was sighted. The target may
    // be null after a failed Start, which UnmarkObjectForPlayer accepts.
    if (markTarget) UnmarkObjectForPlayer(targetObject);
}

// --- registration ------------------------------------------------------------------------------

void RegisterPlayerCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<PlayerGiveCash>(creators);
    RegisterScriptCommand<PlayerSetLevel>(creators);
    RegisterScriptCommand<PlayerEquip>(creators);
    RegisterScriptCommand<PlayerUnequip>(creators);
    RegisterScriptCommand<PlayerUnlock>(creators);
    RegisterScriptCommand<PlayerLock>(creators);
    RegisterScriptCommand<PlayerBuy>(creators);
    RegisterScriptCommand<PlayerUnbuy>(creators);
    RegisterScriptCommand<PlayerSetName>(creators);
    RegisterScriptCommand<PlayerSwitch>(creators);
    RegisterScriptCommand<PlayerStorePosition>(creators);
    RegisterScriptCommand<PlayerRestorePosition>(creators);
    RegisterScriptCommand<PlayerRecordFakePosition>(creators);
    RegisterScriptCommand<PlayerSetInInputs>(creators);
    RegisterScriptCommand<PlayerSetUnlimitedAmmo>(creators);
    RegisterScriptCommand<PlayerWaitForTargetInSniperSight>(creators);
}
