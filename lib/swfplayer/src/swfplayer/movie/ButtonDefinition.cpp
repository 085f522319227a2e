/*
 * Turns the button tags of a movie into a ButtonDefinition, from which display instances are made.
 * The loader reads the character id, then either creates a definition, fills it and enters it in
 * the movie's dictionary, or, for a sound tag, adds to a button already there; a button must
 * therefore be defined before its sound tag. Records come before action blocks in a button tag,
 * and the readers hand over to one another through the stream position.
 */
#include "swfplayer/movie/ButtonDefinition.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/display/ButtonInstance.h"
#include "swfplayer/display/FilterList.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/movie/SoundSample.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/script/ActionBuffer.h"

namespace swfplayer {

bool ButtonRecord::read(SwfStream* in, int tagType) {
    // A record cut by the tag's end is not a record: the list ends there.
    if (!tagHasMore(in)) return false;
    const uint8_t flags = in->readU8();
    if (flags == 0) return false;
    hasBlendMode = (flags & 0x20) != 0;
    hasFilterList = (flags & 0x10) != 0;
    hitTest = (flags & 0x08) != 0;
    down = (flags & 0x04) != 0;
    over = (flags & 0x02) != 0;
    up = (flags & 0x01) != 0;
    characterId = in->readU16();
    depth = in->readU16();
    matrix.read(in);
    // DefineButton records stop at the matrix, so their colour transform and effect keep their
    // defaults. The filter list comes before the blend mode, and both must be consumed for the
    // next record to start at the right byte.
    if (tagType == TAG_DEFINE_BUTTON2) {
        cxform.readRgba(in);
        if (hasFilterList) readFilterList(in, &effect);
        if (hasBlendMode) {
            effect.blendMode = in->readU8();
        }
    }
    // A record that ran over the end took bytes of the next tag; false makes the caller drop it
    // and stop.
    return in->getPosition() <= in->getTagEndPosition();
}

ButtonAction::~ButtonAction() {
    for (ActionBuffer* buffer : actions) delete buffer;
}

void ButtonAction::read(SwfStream* in, int tagType) {
    // DefineButton has no condition word: its one block runs on release, 0x0008.
    condition = tagType == TAG_DEFINE_BUTTON ? BUTTON_RELEASE : int32_t(in->readU16());
    auto* buffer = new ActionBuffer;
    buffer->read(in);
    if (!actions.pushBack(buffer)) delete buffer;
}

void SoundInfo::read(SwfStream* in) {
    // Two unused bits and six flags make up one byte. The fields follow in the reverse order of
    // their flags: in point, out point, loops, envelope.
    in->readUInt(2);
    syncStop = in->readBool();
    noMultiple = in->readBool();
    hasEnvelope = in->readBool();
    hasLoops = in->readBool();
    hasOutPoint = in->readBool();
    hasInPoint = in->readBool();
    if (hasInPoint) inPoint = in->readU32();
    if (hasOutPoint) outPoint = in->readU32();
    if (hasLoops) loopCount = in->readU16();
    envelope.resize(0);
    if (!hasEnvelope) return;
    const int32_t count = in->readU8();
    // Each point is eight bytes: the count is held to what the tag still has.
    for (int32_t i = 0; i < count && in->bytesLeftInTag() >= 8; ++i) {
        SoundEnvelopePoint point;
        point.position = in->readU32();
        point.left = in->readU16();
        point.right = in->readU16();
        envelope.pushBack(point);
    }
}

ButtonDefinition::ButtonDefinition(SwfPlayer* player) : CharacterDefinition(player) {}

ButtonDefinition::~ButtonDefinition() {
    for (ButtonAction* action : actions) delete action;
    swf_destroy(sounds);
}

DisplayCharacter* ButtonDefinition::createCharacterInstance(DisplayCharacter* parent, int32_t id) {
    return new ButtonInstance(getPlayer(), this, parent, id);
}

void ButtonDefinition::read(SwfStream* in, int tagType, MovieDefinitionSub* definition) {
    auto readRecords = [&] {
        ButtonRecord record;
        while (record.read(in, tagType)) {
            records.pushBack(record);
            // The fresh record keeps the last one's filters and blend mode out of a record that
            // has none.
            record = ButtonRecord();
        }
    };
    auto appendAction = [&]() -> ButtonAction* {
        auto* action = new ButtonAction;
        if (!actions.pushBack(action)) {
            delete action;
            return nullptr;
        }
        return action;
    };
    if (tagType == TAG_DEFINE_BUTTON2) {
        trackAsMenu = in->readU8() != 0;
        const int32_t actionOffset = in->readU16();
        // This is two bytes past the start of the offset field: with the field at 100 and an
        // offset of 30, the first block is at 102 + 30 - 2 = 130.
        const int32_t afterOffset = in->getPosition();
        readRecords();
        if (actionOffset == 0) return;
        // The offset counts from the start of its own field.
        int32_t position = afterOffset + actionOffset - 2;
        const int32_t end = in->getTagEndPosition();
        while (position < end) {
            in->setPosition(position);
            const int32_t size = in->readU16();
            const int32_t start = in->getPosition();
            ButtonAction* action = appendAction();
            if (!action) return;
            action->read(in, tagType);
            // A size of 0 marks the last block. Otherwise a block at 130 with size 40 has start
            // 132 and leads to 132 + 40 - 2 = 170.
            if (size == 0 || in->getPosition() >= end) return;
            // The size counts from its own field and is at least 1 here: every step moves on,
            // and the loop ends at the tag's end.
            position = start + size - 2;
        }
        return;
    }
    if (tagType == TAG_DEFINE_BUTTON) {
        readRecords();
        if (ButtonAction* action = appendAction()) action->read(in, tagType);
        return;
    }
    if (tagType == TAG_DEFINE_BUTTON_SOUND) {
        if (!sounds) sounds = swf_make<ButtonSounds>();
        if (!sounds) return;
        for (ButtonSounds::Entry& entry : sounds->entries) {
            if (!tagHasMore(in)) break;
            entry.soundId = in->readU16();
            // Id 0 means no sound for this transition and has no sound info after it.
            if (entry.soundId == 0) continue;
            entry.sample = definition ? definition->getSoundSample(entry.soundId) : nullptr;
            // Read even when no sample was found, since the next entry starts after it.
            entry.info.read(in);
        }
    }
}

void defineButtonLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition) {
    const int id = in->readU16();
    if (tagCode == TAG_DEFINE_BUTTON_SOUND) {
        auto* found = dynamic_cast<ButtonDefinition*>(definition->getCharacterDef(id));
        if (!found) {
            swf_log("DefineButtonSound: character %d is not a button; the tag is skipped\n", id);
            return;
        }
        found->read(in, tagCode, definition);
        return;
    }
    SwfPtr<ButtonDefinition> button(new ButtonDefinition(definition->getPlayer()));
    if (!button) return;
    button->read(in, tagCode, definition);
    definition->addCharacter(id, button.get());
}

} // namespace swfplayer
