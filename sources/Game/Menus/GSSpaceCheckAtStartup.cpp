// STAND-IN for the start-up storage check: see the header.
#include "Game/Menus/GSSpaceCheckAtStartup.h"

#include "Game/Persistence/PreferencesFile.h"
#include "Game/Persistence/TextManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/States/GSMain.h"
#include "IO/Audio/SoundManager.h"

const RttiRecord& GSSpaceCheckAtStartupRtti() {
    static const RttiRecord record{kRttiMagic, &StateBaseRtti(), "GSSpaceCheckAtStartup"};
    return record;
}

void GSSpaceCheckAtStartup::Update(StateMachine& machine) {
    if (IsLanguageChoicePending()) return;
    if (!PreferencesFile().LoadEarly()) SoundManager::GetInstance()->applyDefaultVolumes();
    machine.SwitchState(new GS3DStuff);
    auto* menu = new GSMain;
    machine.PushState(menu);
    menu->SetController(new MainMenuLoader);
}
