#pragma once
// The side-mission offer screen: a blocking menu state over the city that shows the job's offer
// in the in-game text layout's popup, waits for the answer and accepts the job (answer 2) or
// refuses it. The scripts are paused, the HUD hidden and the player's vehicle stopped while it
// is up.
#include "StateMachine/StateMachine.h"

class LevelObject;

const RttiRecord& GSSideMissionMenuRtti();

class GSSideMissionMenu : public GameState {
public:
    const RttiRecord& GetRtti() const override { return GSSideMissionMenuRtti(); }
    void Enter(StateMachine& machine) override;
    void Update(StateMachine& machine) override;
    void Exit(StateMachine& machine) override;

    // The player's vehicle when the screen opened.
    LevelObject* vehicle = nullptr;
};
