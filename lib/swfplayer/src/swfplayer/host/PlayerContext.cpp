#include "swfplayer/host/PlayerContext.h"

#include "swfplayer/base/FlashHostInterface.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/Globals.h"

namespace swfplayer {

namespace {
// Made once and kept to the end of the process.
PlayerContext* g_context = nullptr;
} // namespace

PlayerContext* PlayerContext::getOrCreate(const PlayerInitRecord& record) {
    if (g_context) return g_context;
    swf_set_host_interface(record.hostInterface);
    // The render handler is made here from the record once the player draws through one.
    initStandardMembers();
    g_context = new PlayerContext(record);
    g_context->addRef();
    return g_context;
}

PlayerContext* PlayerContext::get() {
    return g_context;
}

FlashHostInterface* PlayerContext::getHostInterface() {
    return swf_get_host_interface();
}

void PlayerContext::resetForTests() {
    if (!g_context) return;
    swf_set_host_interface(nullptr);
    PlayerContext* context = g_context;
    g_context = nullptr;
    context->dropRef();
}

PlayerContext::PlayerContext(const PlayerInitRecord& record) : videoDriver_(record.videoDriver) {}

PlayerContext::~PlayerContext() {
    players_.clear();
}

void PlayerContext::addPlayer(SwfPlayer* player) {
    if (player) players_.pushBack(player);
}

void PlayerContext::removePlayer(SwfPlayer* player) {
    for (int32_t i = 0; i < players_.size(); ++i) {
        if (players_[i] != player) continue;
        players_.removeAt(i);
        return;
    }
}

void PlayerContext::clearGlyphCaches(PlayerContext* context) {
    if (!context) context = g_context;
    if (!context) return;
    // Both glyph providers' caches are reset here once the text layer provides them.
}

void PlayerContext::unlockGlyphCaches(PlayerContext* context) {
    if (!context) return;
    // The atlases of both glyph providers are unlocked here once the text layer provides them.
}

void PlayerContext::reloadGlyphs(PlayerContext* context) {
    if (!context) context = g_context;
    if (!context) return;
    // Emptying every player's text fields and the providers' font tables comes with the text
    // layer (edit texts and glyph providers); nothing holds glyphs before it.
}

} // namespace swfplayer
