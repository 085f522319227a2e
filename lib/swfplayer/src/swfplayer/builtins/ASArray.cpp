#include "swfplayer/builtins/ASArray.h"

#include "swfplayer/host/SwfPlayer.h"

namespace swfplayer {

ASArray::ASArray(SwfPlayer* player) : ASObject(player) {}

bool ASArray::getMemberByIndex(int32_t index, ASValue* result) {
    if (!values.inRange(index)) return false;
    if (result) *result = values[index];
    return true;
}

bool ASArray::setMemberByIndex(int32_t index, const ASValue& value) {
    if (index < 0) return false;
    if (index >= values.size() && !values.resize(index + 1)) return false;
    values[index] = value;
    return true;
}

void ASArray::clearStaleReferences(int32_t generation) {
    ASObject::clearStaleReferences(generation);
    for (ASValue& v : values) {
        ASObject* o = v.getObject();
        if (o && o->getGeneration() < generation) v.setUndefined();
    }
}

void ASArray::mark() {
    SwfPlayer* player = getPlayer();
    if (player && getGeneration() >= player->getGeneration()) return;
    ASObject::mark();
    if (!player) return;
    for (ASValue& v : values) {
        ASObject* o = v.getObject();
        if (o && o->getGeneration() < player->getGeneration()) o->mark();
    }
}

} // namespace swfplayer
