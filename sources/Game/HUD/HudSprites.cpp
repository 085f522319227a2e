/*
 * Draws single frames of the HUD manager's sheet and passes batch, scale and visibility requests
 * on. Frame lookups share one helper that gives null until the HUD is built and its loaded sheet
 * holds the frame; sizes then fall back on frameWidth and frameHeight, and a draw is only
 * recorded.
 */
#include "Game/HUD/HudSprites.h"

#include "Core/StandInCalls.h"
#include "Data/Flipsheet/Flipsheet.h"
#include "Data/Flipsheet/SpriteBatch.h"
#include "Game/HUD/HudManager.h"

#include <string>

namespace {

// The HUD's sheet when it holds the frame, else null.
Flipsheet* SheetWithFrame(int32_t frame) {
    CHudManager* hud = CHudManager::GetInstance();
    Flipsheet* sheet = hud->IsBuilt() ? hud->sheet.get() : nullptr;
    return sheet && sheet->isLoaded() && sheet->getFrame(frame) ? sheet : nullptr;
}

// The frame's first module's size.
const Flipsheet::Module* FirstModule(Flipsheet* sheet, int32_t frame) {
    const Flipsheet::Frame* f = sheet->getFrame(frame);
    // The count is tested first, because firstModule of an empty frame names no module of that
    // frame.
    const Flipsheet::FrameModule* e = f && f->moduleCount > 0 ? sheet->getFrameModule(f->firstModule) : nullptr;
    return e ? sheet->getModule(e->index) : nullptr;
}

} // namespace

HudSprites* HudSprites::GetInstance() {
    static HudSprites sprites;
    return &sprites;
}

void HudSprites::BeginBatch() {
    // Counted even when there is no batch to clear.
    ++batchBegins;
    if (SpriteBatch* batch = SpriteBatch::GetInstance()) batch->clear();
}

void HudSprites::FlushBatch() {
    ++batchFlushes;
    if (SpriteBatch* batch = SpriteBatch::GetInstance()) batch->flush();
}

void HudSprites::SetScale(float x, float y) {
    // Kept here for the getters and copied to the manager for drawing; writing only the manager's
    // fields would leave GetScaleX and GetScaleY behind.
    scaleX_ = x;
    scaleY_ = y;
    CHudManager* hud = CHudManager::GetInstance();
    hud->drawScaleX = x;
    hud->drawScaleY = y;
}

int32_t HudSprites::GetFrameWidth(int32_t frame) const {
    Flipsheet* sheet = SheetWithFrame(frame);
    const Flipsheet::Module* m = sheet ? FirstModule(sheet, frame) : nullptr;
    return m ? m->width : frameWidth;
}

int32_t HudSprites::GetFrameHeight(int32_t frame) const {
    Flipsheet* sheet = SheetWithFrame(frame);
    const Flipsheet::Module* m = sheet ? FirstModule(sheet, frame) : nullptr;
    return m ? m->height : frameHeight;
}

void HudSprites::DrawFrame(int32_t frame, int32_t x, int32_t y) {
    Flipsheet* sheet = SheetWithFrame(frame);
    if (!sheet) {
        RecordStandInCall("hud frame " + std::to_string(frame) + " " + std::to_string(x) + "," + std::to_string(y));
        return;
    }
    // The digit frames carry their own offset within the frame: the top left goes to (x, y).
    const Flipsheet::Frame* f = sheet->getFrame(frame);
    const Flipsheet::FrameModule* e = f->moduleCount > 0 ? sheet->getFrameModule(f->firstModule) : nullptr;
    // A module stored at (3, 2) in its frame and wanted at (100, 50) is drawn from (97, 48). An
    // empty frame gets no correction.
    sheet->drawFrame(frame, x - (e ? e->x : 0), y - (e ? e->y : 0), 0);
}

void HudSprites::ShowHud() {
    shown = true;
    RecordStandInCall("hud show");
    CHudManager::GetInstance()->SetHudShown(true);
}

void HudSprites::HideHud() {
    shown = false;
    RecordStandInCall("hud hide");
    CHudManager::GetInstance()->SetHudShown(false);
}

void HudSprites::BlockInput(bool blocked) {
    inputBlocked = blocked;
    RecordStandInCall(std::string("hud block input ") + (blocked ? "1" : "0"));
}
