// STAND-IN: see the header.
#include "Game/Menus/FlashMenuBridge.h"

#include "Core/StandInCalls.h"

void FlashMenuHost::Update(int32_t frameMs) {
    RecordStandInCall("menu " + name_ + " update " + std::to_string(frameMs));
}

void FlashMenuHost::Draw() {
    RecordStandInCall("menu " + name_ + " draw");
}

void FlashMenuHost::SendEvent(const char* event) {
    // A null event is recorded as empty text, because appending a null pointer to a std::string is
    // undefined.
    RecordStandInCall("menu " + name_ + " event " + (event ? event : ""));
}

void FlashMenuHost::SetDebugText(const char* text) {
    RecordStandInCall("menu " + name_ + " text " + (text ? text : ""));
}

void FlashMenuHost::ZoomMap(int32_t amount) {
    RecordStandInCall("menu " + name_ + " zoom " + std::to_string(amount));
}

FlashMenuBridge* FlashMenuBridge::GetInstance() {
    static FlashMenuBridge bridge;
    return &bridge;
}

void FlashMenuBridge::Update(int32_t frameMs) {
    ++updateCount;
    // Holds the latest frame's length, not a running total: updates of 16 and 33 leave 33 here.
    lastUpdateTime = frameMs;
}

void FlashMenuBridge::DrawBlurredBackground() {
    RecordStandInCall("menu blurred background");
}

// Copies a default-built bridge over this one; the object stays in place, so pointers from
// GetInstance remain valid.
void FlashMenuBridge::Reset() {
    *this = FlashMenuBridge();
}
