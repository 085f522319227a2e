// STAND-IN for the control handlers' carousel buttons: see the header.
#include "Game/ControlHandlers/SelectorButtons.h"

#include "Core/EventDispatcher.h"
#include "Core/GameInputEvent.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Player.h"

namespace {

// Returns 1 for an event it takes and 0 for one it leaves alone. It keeps no state between events.
class SelectorButtons : public InputListener {
public:
    int HandleEvent(GameEvent* event, EventDispatcher*) override {
        auto* e = static_cast<GameInputEvent*>(event);
        // Handled ahead of the player, lock and cinematic checks, so this button works in spite of
        // them. Its other phases are taken as well, without effect.
        if (e->code == 29) {
            // The money button: the total opaque again.
            if (e->phase == 2) CHudManager::GetInstance()->ShowMoneyTotal();
            return 1;
        }
        Player* player = CurrentPlayer();
        if (!player || CControlManager::GetInstance()->IsLocked()) return 0;
        if (ScriptManager* scripts = ScriptManager::GetInstance(); scripts && scripts->IsCinematicPlaying()) return 0;
        // Must stand before the phase test below, which would drop the presses of this button that
        // aren't releases.
        if (e->code == 9) {
            player->reload();
            return 1;
        }
        if (e->phase != 2) return 0;
        switch (e->code) {
        case 7:
            // Weapon values start at 1 and power values at 0. A value below that changes nothing,
            // yet the event still counts as taken.
            if (e->value >= 1) player->selectWeapon(e->value);
            break;
        case 8:
            if (e->value >= 0) player->setPower(e->value);
            break;
        case 10: player->usePower(); break;
        case 11: player->cycleWeapon(1, true); break;
        case 13: player->cycleWeapon(-1, true); break;
        case 12: player->cyclePower(1); break;
        case 14: player->cyclePower(-1); break;
        default: return 0;
        }
        return 1;
    }
};

// Lives as long as the program, and registering and unregistering both pass this same address to
// the dispatcher.
SelectorButtons g_listener;
bool g_registered = false;

} // namespace

void RegisterSelectorButtons() {
    if (g_registered) return;
    g_registered = true;
    GetEventDispatcher()->AddListener(kGameEventButton, &g_listener);
}

void UnregisterSelectorButtons() {
    if (!g_registered) return;
    g_registered = false;
    GetEventDispatcher()->RemoveListener(kGameEventButton, &g_listener);
}
