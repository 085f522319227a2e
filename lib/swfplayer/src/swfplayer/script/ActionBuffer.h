#pragma once
// A block of action byte code (ActionScript 1 and 2) as a movie stores it, shared by every
// copy of the buffer, with the constant dictionary its ConstantPool action fills; the DoAction
// and DoInitAction tags that carry such blocks; and the handler names of clip events.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfByteBuffer.h"
#include "swfplayer/base/SwfMemory.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/movie/ExecuteTag.h"

#include <cstdint>

namespace swfplayer {

class ASEnvironment;
class ASObject;
class ASValue;
class MovieDefinitionSub;
class SwfPlayer;
class SwfStream;

// An entry of the interpreter's with-stack: the object a With block looks names up in, and
// the offset where the block ends.
struct WithStackEntry {
    SwfPtr<ASObject> object;
    int32_t endPc = 0;
};
using WithStack = SwfArray<WithStackEntry>;

// A record as the interpreter decoded it the first time it ran it: the runs after read its
// code, its end and the operands the loop needs from here instead of from the bytes.
struct DecodedRecord {
    uint8_t code = 0;
    // Its length runs past the block: a run stops at it.
    uint8_t truncated = 0;
    // StoreRegister: the register.
    uint8_t reg = 0;
    // Push: the values are read from the bytes at each run (a form whose reading depends on
    // the dictionary's contents).
    uint8_t slowPush = 0;
    // The one-byte record that follows and may run with this one without a pass through the
    // loop: an arithmetic or comparison after a Push whose last value is a number or register
    // (when both operands are undefined, booleans or numbers then), a Pop after StoreRegister.
    // 0 for none.
    uint8_t fused = 0;
    // The offset just past the record.
    int32_t next = 0;
    // Jump and If: the signed branch offset. Push: the first of its items.
    int32_t operand = 0;
    int32_t itemCount = 0;
};

// One value of a decoded Push.
struct DecodedPushItem {
    enum Kind : uint8_t { NUMBER, BOOLEAN, NULL_VALUE, UNDEFINED, REGISTER, DICTIONARY, LITERAL, NONE };
    // NONE: a type no value is pushed for.
    Kind kind = UNDEFINED;
    uint8_t reg = 0;
    // DICTIONARY: the index; LITERAL: the text's offset and length in the block.
    int32_t index = 0;
    int32_t length = 0;
    double number = 0;
};

// A function body translated to register code (ActionInterpreter.cpp); the block's decoded
// records own it.
struct RegisterCode;
struct RegisterCodeRunner;
// Lets go of the block's hold on each translation (one still running stays until it ends).
void release_register_code(SwfArray<RegisterCode*>& list);

// The decoded records of a block, by the offset they start at. Records are decoded as runs
// reach them, so that a literal becomes a dictionary entry at its first run as it always did.
// A block whose bytes are read as two different records (a branch into a record) is never
// decoded again: every run then reads it from its bytes.
struct DecodedBlock {
    static constexpr int32_t kUndecoded = -1;
    static constexpr int32_t kInside = -2;
    // Per byte of the block: the record starting there, kUndecoded, or kInside a record.
    SwfArray<int32_t> slots;
    SwfArray<DecodedRecord> records;
    SwfArray<DecodedPushItem> items;
    // The function bodies of the block translated (or tried) so far.
    SwfArray<RegisterCode*> registerCode;
    bool disabled = false;
    DecodedBlock() = default;
    DecodedBlock(const DecodedBlock&) = delete;
    DecodedBlock& operator=(const DecodedBlock&) = delete;
    ~DecodedBlock() { release_register_code(registerCode); }
    // Forgets every record: the dictionary they read changed.
    void clear() {
        slots.resize(0);
        records.resize(0);
        items.resize(0);
        release_register_code(registerCode);
    }
};

// The bytes and dictionary every copy of one buffer shares.
struct ActionBlock : SwfAllocated {
    SwfByteBuffer bytes;
    int32_t refCount = 1;
    // Interned strings of the player's table (not owned).
    SwfArray<const SwfString*> dictionary;
    DecodedBlock decoded;
};

class ActionBuffer {
public:
    ActionBuffer();
    ActionBuffer(const ActionBuffer& other);
    ActionBuffer& operator=(const ActionBuffer& other);
    ~ActionBuffer();

    // Reads action records from the stream's current tag: each code byte, and for codes from
    // 0x80 on a 16-bit length and that many bytes, up to and including the code 0. A block
    // without its 0 reads on into the following tags; the end of the data ends it.
    void read(SwfStream* stream);
    // Runs the whole block in the environment.
    void execute(ASEnvironment* environment);
    // Runs the records from startPc while the offset is below startPc + execBytes, a Return
    // storing into retval, with a copy of the with-stack; isFunction2 selects the registers of
    // the innermost DefineFunction2 call. End stops leaving the target as the code set it;
    // every other way out restores the target the run started with.
    void executeRange(ASEnvironment* environment, int32_t startPc, int32_t execBytes, ASValue* retval,
                      const WithStack& withStack, bool isFunction2);

    // The register code of the DefineFunction2 body at startPc with that register count, held
    // for the caller (null: the body runs through the loop). A body is translated at its second
    // call, so that its first run decodes the records as the loop always did; one the
    // translator does not take is never tried again.
    RegisterCode* holdRegisterCode(ASEnvironment* environment, int32_t startPc, int32_t execBytes,
                                   int32_t registerCount);
    // holdRegisterCode for a caller that keeps the code between its calls in *kept (a hold of its
    // own, let go with releaseRegisterCode): the kept code while the block still has it, else
    // the block's, which is kept in its place.
    RegisterCode* holdKeptRegisterCode(RegisterCode** kept, ASEnvironment* environment, int32_t startPc,
                                       int32_t execBytes, int32_t registerCount);
    // The kept code with a hold of its own when it is still the block's and register code is
    // on; else null, with nothing looked up, translated or counted as a call.
    static RegisterCode* holdKeptRegisterCodeIfReady(RegisterCode* kept);
    // The registers of a DefineFunction2 call's frame: the function's own, then below them the
    // temporaries of its register code (none without code). At least one, so that the frame's
    // top is an element of its own.
    static int32_t registerFrameSize(int32_t registerCount, const RegisterCode* code);
    // Runs held register code as executeRange runs the body, in a frame of registerFrameSize
    // registers; lets go of the hold. The caller keeps the buffer alive meanwhile
    // (a function holds its copy, and is held while it runs).
    void runRegisterCode(RegisterCode* code, ASEnvironment* environment, ASValue* retval);
    // Lets go of a hold without running.
    static void releaseRegisterCode(RegisterCode* code);
    // Runs of held code again and again in one environment for a caller that keeps the hold
    // meanwhile, where nothing between two runs changes the environment's target or player:
    // the runs of code that keeps to its registers, as registerCodeKeepsToRegisters tells. What
    // a run sets up before its first operation is set up once, at the beginning; each run
    // again is runRegisterCode's run in every other way.
    RegisterCodeRunner* beginRegisterCodeRuns(RegisterCode* code, ASEnvironment* environment);
    static void runRegisterCodeAgain(RegisterCodeRunner* runner, ASValue* retval);
    static void endRegisterCodeRuns(RegisterCodeRunner* runner);
    // Whether the code keeps to its registers: none of its operations reaches the stack, a
    // member or a call, and none of its constants is an object. Given registers that hold no
    // object either, a run of it runs no other script and leaves nothing but its registers and
    // its result changed (worked out at the first question, then kept with the code).
    static bool registerCodeKeepsToRegisters(RegisterCode* code);

    int32_t size() const { return block_->bytes.size(); }
    const uint8_t* data() const { return block_->bytes.data(); }
    uint8_t* data() { return block_->bytes.data(); }
    SwfByteBuffer& bytes() { return block_->bytes; }
    SwfArray<const SwfString*>& dictionary() { return block_->dictionary; }
    DecodedBlock& decoded() { return block_->decoded; }
    const SwfArray<const SwfString*>& dictionary() const { return block_->dictionary; }
    // Whether two buffers share one block.
    bool sharesBlockWith(const ActionBuffer& other) const { return block_ == other.block_; }
    int32_t blockReferences() const { return block_->refCount; }

    // The offset of the ConstantPool that filled the dictionary through this buffer, -1 while
    // none has.
    int32_t declDictProcessedAt = -1;
    // The offset of the block's first byte in the uncompressed movie file.
    int32_t filePosition = 0;

private:
    void release();
    // holdKeptRegisterCode's way when nothing usable is kept: out of line, so that the kept
    // code's way stays short.
    [[gnu::noinline]] RegisterCode* holdRegisterCodeToKeep(RegisterCode** kept, ASEnvironment* environment,
                                                           int32_t startPc, int32_t execBytes, int32_t registerCount);
    ActionBlock* block_;
};

// How many action records the interpreter has run in this process (for measurements).
uint64_t swf_action_count();
// Whether DefineFunction2 bodies are translated to register code (on unless turned off: the
// tests run the same byte code both ways).
void swf_set_register_code(bool enabled);
// How many calls ran translated code in this process.
uint64_t swf_register_code_runs();

// Fills the buffer's dictionary from the ConstantPool action at startPc (stopPc: just past its
// payload), interning the strings in the player's table (the process's without a player). A
// pool met again at the same offset is skipped; one at another offset is refused with a
// message; a string cut by the pool's end gives "<invalid>" for it and every later entry.
void process_decl_dict(ActionBuffer* buffer, int32_t startPc, int32_t stopPc, SwfPlayer* player);

// Runs every buffer of the list in order in one environment.
void execute_action_list(ASEnvironment* environment, const SwfArray<ActionBuffer*>& list);

// The control tag of DoAction and DoInitAction.
class ActionExecuteTag : public ExecuteTag {
public:
    ActionExecuteTag() = default;
    // Queues the buffer on the movie clip, which runs it at its advance.
    void execute(sprite* target) override;
    void executeState(sprite*) override {}
    void executeStateReverse(sprite* target, int32_t) override { executeState(target); }
    bool isActionTag() const override { return true; }
    int32_t getFilePosition() const override { return buffer.filePosition; }

    ActionBuffer buffer;
};

// The tag loaders of DoAction (12) and DoInitAction (59).
void do_action_loader(SwfStream* stream, int tagCode, MovieDefinitionSub* definition);
void do_init_action_loader(SwfStream* stream, int tagCode, MovieDefinitionSub* definition);

} // namespace swfplayer
