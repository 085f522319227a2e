#pragma once
// STAND-IN: the story's checkpoint wait until its command family lands: the script waits while
// the player is farther than the command's radius from the checkpoint it names, which becomes the
// script's subject (the checkpoint a running script waits at, GetActiveCheckpoint). No marking,
// level or wanted-level test.
#include "Game/Scripts/ScriptCommand.h"

class StoryWaitCheckpointStandIn : public ScriptCommandOf<StoryWaitCheckpointParams> {
public:
    explicit StoryWaitCheckpointStandIn(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
};

// Writes the stand-in's creator where the table has none yet.
void RegisterStoryWaitStandIns(ScriptCommandCreator (&creators)[kScriptCommandIds]);
