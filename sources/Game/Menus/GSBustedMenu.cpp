/*
 * Makes a heap-allocated state known by its own "GSBustedMenu" record under the root state record,
 * and keeps no pointer to it.
 */
#include "Game/Menus/GSBustedMenu.h"

const RttiRecord& GSBustedMenuRtti() {
    static const RttiRecord record{kRttiMagic, &StateBaseRtti(), "GSBustedMenu"};
    return record;
}

namespace {
class BustedMenuState : public GameState {
public:
    const RttiRecord& GetRtti() const override { return GSBustedMenuRtti(); }
};
} // namespace

GameState* CreateBustedMenuState() {
    return new BustedMenuState();
}
