// The carousels' buttons reach the current player through the stand-in listener: the power
// selector's releases cycle and select the power; presses, a locked control manager and a
// playing cinematic change nothing.
#include "Game/ControlHandlers/SelectorButtons.h"

#include "Core/EventDispatcher.h"
#include "Core/GameInputEvent.h"
#include "Core/StandInCalls.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Player.h"

#include "quarra/scene/CEmptySceneNode.h"

#include "../../DeviceApplication.h"
#include "../World/LevelObjectKit.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The fixture keeps a real player for the listener to act on. Lock, cinematic state and listener
// live outside the fixture, so the destructor puts them back for the tests that follow.
class SelectorButtonsTest : public leveltest::LevelObjects {
protected:
    SelectorButtonsTest() {
        Player::GetInstance()->Reset();
        player_ = std::make_unique<Player>(false);
        player_->name = "hero";
        player_->sceneNode = new quarra::CEmptySceneNode(-1);
        RegisterSelectorButtons();
        // Settles the dispatcher's pending requests, so the listener just registered is in force
        // before the first Post.
        GetEventDispatcher()->FlushRequests();
    }
    ~SelectorButtonsTest() override {
        UnregisterSelectorButtons();
        GetEventDispatcher()->FlushRequests();
        CControlManager::GetInstance()->SetLocked(false);
        // The table's last row leaves this at 2, which would hold back the buttons in a later
        // test.
        ScriptManager::GetInstance()->cinematicState = 0;
        player_.reset();
        Player::GetInstance()->Reset();
        TakeStandInCalls();
    }
    // The event lives on the stack for this one call, and the caller checks the power straight
    // afterwards, so delivery has to finish inside Dispatch.
    static void Post(int32_t phase, int32_t code, int32_t value) {
        GameInputEvent event(kGameEventButton, phase, code, value, nullptr);
        GetEventDispatcher()->Dispatch(&event);
    }

    gametest::DeviceApplication app_;
    std::unique_ptr<Player> player_;
};

// The rows build on one another: the power runs 0, 1, 1, 0, 3, 2, 2, 2, so a row can't be moved or
// dropped alone. Going back from 0 gives 3, hence four powers.
TEST_F(SelectorButtonsTest, PowerButtonsReachThePlayer) {
    struct Step {
        const char* what;
        int32_t phase, code, value;
        bool locked, cinematic;
        int32_t power;
    } steps[] = {
        {"next power", 2, 12, -1, false, false, 1},
        {"a press changes nothing", 0, 12, -1, false, false, 1},
        {"previous power", 2, 14, -1, false, false, 0},
        {"previous from the first wraps to the last", 2, 14, -1, false, false, 3},
        {"the swiped-in power by its index", 2, 8, 2, false, false, 2},
        {"locked controls take nothing", 2, 12, -1, true, false, 2},
        {"nor while a cinematic plays", 2, 12, -1, false, true, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Lock and cinematic are written anew for each row, so the locked row doesn't also hold
        // back the one after it.
        CControlManager::GetInstance()->SetLocked(s.locked);
        ScriptManager::GetInstance()->cinematicState = s.cinematic ? 2 : 0;
        Post(s.phase, s.code, s.value);
        EXPECT_EQ(player_->m_currentPower, s.power);
    }
}

} // namespace
