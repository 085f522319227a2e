#pragma once
// The game's AI switch: while it is off, characters skip their behaviour step (debugging, and
// scenes that freeze the crowd). On at start. Game thread.
bool IsAiEnabled();
void SetAiEnabled(bool on);
