// STAND-IN for the start-up storage check: see the header.
#include "Game/Menus/GSSpaceCheckAtStartup.h"

#include "Game/Persistence/PreferencesFile.h"
#include "Game/Persistence/TextManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/States/GSMain.h"
#include "IO/Audio/SoundManager.h"
#include "kzf/console/Console.h"

const RttiRecord& GSSpaceCheckAtStartupRtti() {
    static const RttiRecord record{kRttiMagic, &StateBaseRtti(), "GSSpaceCheckAtStartup"};
    return record;
}

void GSSpaceCheckAtStartup::Update(StateMachine& machine) {
    if (IsLanguageChoicePending()) {
        // No language menu yet to ask the player, and nothing else would ever clear the choice:
        // it takes the default language at once, as a player choosing it would.
        if (TextManager* text = TextManager::GetInstance()) {
            text->SetLanguage(0);
            text->SetLanguageIndex(0);
            kzf::Println("GSSpaceCheckAtStartup: no language menu; the language choice takes \"%s\"", text->GetLanguageCode());
        }
        SetLanguageChoicePending(false);
    }
    if (!PreferencesFile().LoadEarly()) SoundManager::GetInstance()->applyDefaultVolumes();
    machine.SwitchState(new GS3DStuff);
    auto* menu = new GSMain;
    machine.PushState(menu);
    menu->SetController(new MainMenuLoader);
}
