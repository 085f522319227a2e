/*
 * Loads action records from a tag into a reference-counted block and passes them on to be run. The
 * loaders read the records into a new tag and register it with the movie definition; executing
 * that tag queues its buffer on a clip. Copies of a buffer share bytes, dictionary and decoded
 * records, but each has its own file position and its own mark of the constant pool it processed.
 */
#include "swfplayer/script/ActionBuffer.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/base/SwfStringTable.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/ASValue.h"

namespace swfplayer {

namespace {

// Reserving ahead is only a saving: a tag whose length lies is not taken at its word.
constexpr int32_t kLargestReserve = 1 << 20;

ActionBlock* newBlock() {
    return new ActionBlock;
}

} // namespace

ActionBuffer::ActionBuffer() : block_(newBlock()) {}

ActionBuffer::ActionBuffer(const ActionBuffer& other)
    : declDictProcessedAt(other.declDictProcessedAt), filePosition(other.filePosition), block_(other.block_) {
    ++block_->refCount;
}

ActionBuffer& ActionBuffer::operator=(const ActionBuffer& other) {
    // Counted before the old block goes: the other buffer may be this one.
    ActionBlock* incoming = other.block_;
    const int32_t processedAt = other.declDictProcessedAt;
    const int32_t position = other.filePosition;
    ++incoming->refCount;
    release();
    block_ = incoming;
    declDictProcessedAt = processedAt;
    filePosition = position;
    return *this;
}

ActionBuffer::~ActionBuffer() {
    release();
}

// The block pointer is null afterwards, so the caller must be ending the buffer or set another
// block at once. The count is a plain integer, with no protection between threads.
void ActionBuffer::release() {
    if (--block_->refCount == 0) delete block_;
    block_ = nullptr;
}

void ActionBuffer::read(SwfStream* in) {
    SwfByteBuffer& bytes = block_->bytes;
    int32_t left = in->bytesLeftInTag();
    int32_t reserve = left < kLargestReserve ? left : kLargestReserve;
    if (bytes.capacity() < bytes.size() + reserve) bytes.resize(bytes.size() + reserve);
    // Positions in an inflated stream lie 8 below the uncompressed file's offsets: position 100 is
    // kept as 108.
    filePosition = in->getPosition() + (in->isInflated() ? 8 : 0);
    for (;;) {
        uint8_t code = in->readU8();
        if (!bytes.append(code)) return;
        if (code == 0) return;
        if (code >= 0x80) {
            // The length is stored again low byte first, so the block keeps the tag's layout: a
            // record of length 3 takes 6 bytes.
            uint16_t length = in->readU16();
            bytes.append(uint8_t(length & 0xFF));
            bytes.append(uint8_t(length >> 8));
            for (uint16_t i = 0; i < length; ++i) {
                if (!bytes.append(in->readU8())) return;
            }
        }
    }
}

void ActionBuffer::execute(ASEnvironment* environment) {
    WithStack empty;
    executeRange(environment, 0, size(), nullptr, empty, false);
}

void process_decl_dict(ActionBuffer* buffer, int32_t startPc, int32_t stopPc, SwfPlayer* player) {
    if (buffer->declDictProcessedAt == startPc) return;
    if (buffer->declDictProcessedAt != -1) {
        swf_log("error: process_decl_dict(%d, %d): decl_dict was already processed at %d\n", startPc, stopPc,
                buffer->declDictProcessedAt);
        return;
    }
    buffer->declDictProcessedAt = startPc;
    // Decoded pushes took their dictionary entries' lengths as they were.
    buffer->decoded().clear();
    const uint8_t* bytes = buffer->data();
    const int32_t size = buffer->size();
    // The pool can end no later than its block.
    if (stopPc > size) stopPc = size;
    int32_t count = 0;
    // The count follows the code byte and the 16-bit length, and the strings start at startPc + 5.
    // In a pool from 0 to 9 holding a and b, the count 2 is at 3, a at 5 and b at 7.
    if (startPc >= 0 && startPc + 5 <= size) count = bytes[startPc + 3] | bytes[startPc + 4] << 8;
    SwfArray<const SwfString*>& dictionary = buffer->dictionary();
    dictionary.resize(count);
    SwfStringTable& table = player ? player->stringTable() : swf_global_string_table();
    int32_t at = startPc + 5;
    for (int32_t i = 0; i < count; ++i) {
        int32_t end = at;
        while (end < stopPc && bytes[end] != 0) ++end;
        // The terminating zero must lie inside the pool: if that pool ended at 8, a would stay and
        // b would become the invalid entry.
        if (end >= stopPc) {
            swf_log("error: action buffer dict length exceeded\n");
            const SwfString* invalid = table.intern("<invalid>");
            for (int32_t j = i; j < count; ++j) dictionary[j] = invalid;
            return;
        }
        dictionary[i] = table.intern(reinterpret_cast<const char*>(bytes + at), end - at);
        at = end + 1;
    }
}

void execute_action_list(ASEnvironment* environment, const SwfArray<ActionBuffer*>& list) {
    for (ActionBuffer* buffer : list) {
        if (buffer) buffer->execute(environment);
    }
}

void ActionExecuteTag::execute(sprite* target) {
    if (target) target->addActionBuffer(&buffer);
}

void do_action_loader(SwfStream* in, int, MovieDefinitionSub* definition) {
    ActionExecuteTag* tag = new ActionExecuteTag;
    if (!tag) return;
    tag->buffer.read(in);
    definition->addExecuteTag(tag);
}

void do_init_action_loader(SwfStream* in, int, MovieDefinitionSub* definition) {
    // The sprite id precedes the records in the tag; unless it is read first, its bytes would be
    // taken as action codes.
    int spriteId = in->readU16();
    ActionExecuteTag* tag = new ActionExecuteTag;
    if (!tag) return;
    tag->buffer.read(in);
    definition->addInitAction(spriteId, tag);
}

} // namespace swfplayer
