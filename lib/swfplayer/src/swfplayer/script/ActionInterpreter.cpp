// The loop that runs action byte code: one pass over the records of a range of a block,
// dispatching on each code with the environment's stack as operand stack.
//
// Blocks come from movie files and are not trusted: every record and operand is read within the
// block's bytes, and an action finding fewer operands on the stack than it takes reads the
// missing ones as undefined (logged once per run) instead of reading outside the stack.
#include "swfplayer/script/ActionBuffer.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/base/SwfRandom.h"
#include "swfplayer/base/SwfStringTable.h"
#include "swfplayer/base/SwfTime.h"
#include "swfplayer/base/SwfUtf8.h"
#include "swfplayer/builtins/ASArray.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/display/DragState.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/ASValue.h"
#include "swfplayer/script/Globals.h"
#include "swfplayer/script/StandardMembers.h"

#include <cmath>
#include <cstring>
#include <typeinfo>

namespace swfplayer {

// --- register code -------------------------------------------------------------------------
// A DefineFunction2 body translated once into operations on the call's registers and on
// temporaries below them: a Push, the arithmetic on what it pushed and the StoreRegister after
// become one operation on registers, with the numbers read and written in place when both
// operands are plain (undefined, booleans, numbers, which every such action reads through
// toNumber, as the loop's own fast paths do) and the action itself run on the stack otherwise.
// What the translator does not know runs as the loop's own step on the real stack; values the
// translation holds back in registers go onto the stack first, and at every offset a jump
// lands on.

enum RegisterOpKind : uint8_t {
    ROP_MOV, ROP_LOADK, ROP_PUSH, ROP_PUSHK, ROP_POPTO,
    ROP_ADD, ROP_SUB, ROP_MUL, ROP_DIV, ROP_MOD, ROP_LT, ROP_GT,
    ROP_ADDK, ROP_SUBK, ROP_MULK, ROP_DIVK, ROP_MODK, ROP_LTK, ROP_GTK,
    ROP_INC, ROP_DEC, ROP_SLOW1, ROP_SLOW2,
    ROP_JMP, ROP_JT, ROP_LT_JT, ROP_GT_JT, ROP_LTK_JT, ROP_GTK_JT,
    ROP_STEP, ROP_RET, ROP_EXIT, ROP_END, ROP_BRANCH_OUT, ROP_NOP, ROP_CALL,
    ROP_NOT, ROP_LT_JF, ROP_GT_JF, ROP_LTK_JF, ROP_GTK_JF, ROP_INC_LTK_JT,
    ROP_GETMEMBER, ROP_SETMEMBER, ROP_MODK_WHOLE, ROP_MUL_MODK, ROP_CALL_ARGS,
    // ADDK and SUBK into the temporary that is the one argument of the CALL_ARGS right after.
    ROP_ADDK_ARG, ROP_SUBK_ARG,
    ROP_KINDS
};

struct RegisterOp {
    uint8_t kind = ROP_NOP;
    // The action's code, for the general path.
    uint8_t code = 0;
    // The records this operation stands for, counted as run when it runs.
    uint16_t records = 0;
    // The records of the operations before this one: a run of operations without a jump is
    // counted at its end from the difference.
    uint32_t recordsBefore = 0;
    // Register numbers of the frame: the destination and the operands.
    int16_t d = 0;
    int16_t a = 0;
    int16_t b = 0;
    // Jumps: the operation jumped to. STEP: the record's offset. LOADK, PUSHK: the constant.
    // BRANCH_OUT: the offset branched to. MUL_MODK: next as a byte offset, as dOffset is d.
    int32_t target = 0;
    // STEP: the offset past the record. MUL_MODK: the temporary the product goes through.
    int32_t next = 0;
    // Jumps: the operation jumped to as an address, set once the translation is done.
    const RegisterOp* jump = nullptr;
    // The address of the operation's code in the run, set when the code first runs: dispatch
    // reads it from the operation instead of looking the kind up.
    mutable const void* handler = nullptr;
    // recordsBefore + records.
    uint32_t recordsThrough = 0;
    // Jumps: recordsThrough less the recordsBefore of the operation jumped to.
    int32_t jumpRecords = 0;
    // The number operand of the K operations.
    double k = 0;
    // MODK by a whole k of at most 32 bits: |k| and 1 / |k|, which take the remainder of a
    // whole dividend without a division (0: no such k).
    uint32_t divisor = 0;
    double inverse = 0;
    // d, a and b as byte offsets from the frame's top register, which the hot operations add
    // without scaling.
    int32_t dOffset = 0;
    int32_t aOffset = 0;
    int32_t bOffset = 0;
    // GETMEMBER, SETMEMBER (object a, the name the constant target; the value read into d or
    // written from b): the member found last, on the object that showed the layout stamp then,
    // and for a read the epoch of names in which the name was none of the standard members.
    // An object showing the stamp still has the member there; the stamp no object shows
    // stands for none found yet.
    // CALL (the name the constant target): the member of the target clip the name resolved to
    // last, the same way (see Run::cachedCallee). CALL_ARGS is CALL with its one or two
    // arguments (next) in registers a and b instead of on the stack.
    static constexpr uint64_t kNoStamp = UINT64_MAX;
    mutable uint64_t stamp = kNoStamp;
    mutable ASValue* member = nullptr;
    mutable uint32_t epoch = 0;
    // CALL, CALL_ARGS: the function the last call found able to run in place
    // (Run::inPlaceCallee), its code and frame size, and the epoch of effects the answer holds
    // in (0: none); see Run::siteCallee. CALL_ARGS: the byte offsets from the callee's top
    // register of the parameters of arguments 0 and 1 (kNoParameter: none) and of the argument
    // registers a and b.
    static constexpr int32_t kNoParameter = 1;
    mutable uint64_t calleeEpoch = 0;
    mutable ASScriptFunction* callee = nullptr;
    mutable RegisterCode* calleeCode = nullptr;
    mutable int32_t calleeFrame = 0;
    // The callee's registers from 0 up that neither the call nor the code writes: undefined from
    // the frame's take to its end.
    mutable int32_t calleeUntouched = 0;
    // The frame's size in bytes, and the call's result register (d) as a byte offset from the
    // callee's top register.
    mutable int32_t calleeFrameBytes = 0;
    mutable int32_t calleeResult = 0;
    mutable int32_t firstParameter = kNoParameter;
    mutable int32_t secondParameter = kNoParameter;
    mutable int32_t firstArgument = 0;
    mutable int32_t secondArgument = 0;
};

struct RegisterCode {
    int32_t refs = 1;
    // The block let go of it (its records were decoded anew): holds kept past a call are not
    // run again.
    bool released = false;
    int32_t startPc = 0;
    int32_t execBytes = 0;
    int32_t registerCount = 0;
    int32_t calls = 0;
    bool failed = false;
    int32_t temporaries = 0;
    // The lowest register an operation may write (the frame's size when none does): the ones
    // above it stay as the frame was taken through every run.
    int32_t firstWritten = 0;
    // registerCodeKeepsToRegisters's answer: -1 until asked, then 0 or 1.
    int8_t keepsToRegisters = -1;
    // Some operation reads the run's block, range or log flags: a step, a branch out of the
    // range, a pop off the stack (which may find it empty). A call running in its caller's loop
    // sets them up only for such code.
    bool readsRunState = true;
    // No operation reads the run's state, pushes onto the stack or steps: a run changes neither
    // the stack's height nor the locals, and nothing in it reads the environment's register
    // count (only steps do). A call running in its caller's loop keeps none of them for such
    // code.
    bool bare = false;
    SwfArray<RegisterOp> ops;
    SwfArray<ASValue> constants;
    // The operations' handlers are set.
    mutable bool threaded = false;
    // Sets the operations' handlers from the loop's table, once.
    void thread(const void* const* handlers) const {
        if (__builtin_expect(threaded, 1)) return;
        for (const RegisterOp& each : ops) each.handler = handlers[each.kind];
        threaded = true;
    }
};

namespace {

void dropRegisterCode(RegisterCode* code) {
    if (code && --code->refs == 0) delete code;
}

} // namespace

void release_register_code(SwfArray<RegisterCode*>& list) {
    for (RegisterCode* code : list) {
        code->released = true;
        dropRegisterCode(code);
    }
    list.resize(0);
}

namespace {

constexpr int32_t kWithStackLimit = 8;
uint64_t actionsRun = 0;
bool registerCodeEnabled = true;
uint64_t registerCodeRuns = 0;
// Moves on whenever anything may have run on this thread that a call site's memory of its
// callee (RegisterOp::callee) does not follow: each run of register code moves it as it starts,
// and so does the end of every general path of its operations (a step, an operator, a test or a
// member access on values that may call out, a call the general way). Between two moves only the
// operations' own fast paths ran, and calls of remembered callees in the loop: they change
// registers, the stack and values of members in place, and let go of values (an object's end
// runs no script and moves nothing a site remembers).
thread_local uint64_t effectsEpoch = 1;
const char kFsCommandPrefix[] = "FSCommand:";
constexpr int32_t kFsCommandPrefixLength = sizeof kFsCommandPrefix - 1;

int32_t toInt32(double number) {
    return swf_number_to_int32(number);
}

int32_t integerOf(const ASValue& value) {
    return value.toInt32();
}

const SwfString& emptyText() {
    static const SwfString empty;
    return empty;
}

// The text of a string value; every other value counts as the empty string here.
const SwfString& textOf(const ASValue& value) {
    return value.textOrEmpty();
}

// The two texts as one new string, written once: a copy of the head would hash it first, and
// an append to that copy would grow it again.
SwfString joinTexts(const SwfString& head, const SwfString& tail) {
    SwfString joined;
    const int64_t total = int64_t(head.length()) + tail.length();
    if (total > INT32_MAX - 16) return joined;
    joined.resize(int32_t(total));
    if (joined.length() != total) return joined;
    char* out = joined.buffer();
    std::memcpy(out, head.c_str(), size_t(head.length()));
    std::memcpy(out + head.length(), tail.c_str(), size_t(tail.length()));
    return joined;
}

int compareTexts(const SwfString& a, const SwfString& b) {
    return std::strcmp(a.c_str(), b.c_str());
}

// fmod, with the common case of whole numbers done in integers: the library's fmod takes
// hundreds of instructions, and loops that count with % call it every round. Whole numbers up
// to 2^53 are exact in 64 bits, where the remainder is the same, the sign of a zero one that
// of x.
double modulo(double x, double y) {
    constexpr double kExact = 9007199254740992.0;
    if (x >= -kExact && x <= kExact && y >= -kExact && y <= kExact) {
        const int64_t xi = int64_t(x);
        const int64_t yi = int64_t(y);
        if (double(xi) == x && double(yi) == y && yi != 0) {
            const int64_t r = xi % yi;
            if (r != 0) return double(r);
            return std::signbit(x) ? -0.0 : 0.0;
        }
    }
    return std::fmod(x, y);
}

// fmod(x, d) for a whole d of 1 to 2^32 - 1 without a division, given inverse = 1 / d; false
// when x is not whole or not below 2^52. The quotient from the inverse is off by at most one
// there, which the remainder's range mends; the result is fmod's to the sign of a zero.
inline bool wholeRemainder(double x, uint32_t d, double inverse, double* result) {
    const double magnitude = std::fabs(x);
    if (!(magnitude < 4503599627370496.0)) return false;
    const int64_t n = int64_t(magnitude);
    if (double(n) != magnitude) return false;
    const int64_t q = int64_t(magnitude * inverse);
    int64_t r = n - q * int64_t(d);
    if (r < 0) r += d;
    else if (r >= int64_t(d)) r -= d;
    *result = std::signbit(x) ? -double(r) : double(r);
    return true;
}

// wholeRemainder for the common dividend, a whole number from +0 to below 2^52, read from its
// bits in one test (negative numbers, -0, NaN and the infinities fail it): false for any other x.
inline bool positiveWholeRemainder(double x, uint32_t d, double inverse, double* result) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    if (__builtin_expect(bits >= 0x4330000000000000u, 0)) return false;   // 2^52
    const int64_t n = int64_t(x);
    if (__builtin_expect(double(n) != x, 0)) return false;
    const int64_t q = int64_t(x * inverse);
    int64_t r = n - q * int64_t(d);
    if (r < 0) r += d;
    else if (r >= int64_t(d)) r -= d;
    *result = double(r);
    return true;
}

// The actions on two plain values a Push of a number or register can run at once: the top and
// the pushed value are their operands.
bool isFusedOperator(uint8_t code) {
    switch (code) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D:   // Add, Subtract, Multiply, Divide
    case 0x0F: case 0x3F: case 0x47: case 0x48: case 0x67:   // Less, Modulo, Add2, Less2, Greater
        return true;
    default:
        return false;
    }
}

// The result of one of those actions on two plain values, in place of x, as the action itself
// leaves it.
void applyNumbers(uint8_t code, ASValue& x, double y) {
    const double a = x.toNumber();
    switch (code) {
    case 0x0B: x.setNumber(a - y); break;
    case 0x0C: x.setNumber(a * y); break;
    case 0x0D: x.setNumber(a / y); break;
    case 0x0F: case 0x48: x.setBool(a < y); break;
    case 0x67: x.setBool(a > y); break;
    case 0x3F:
        if (y != 0) x.setNumber(modulo(a, y));
        else x.setUndefined();
        break;
    default: x.setNumber(a + y); break;
    }
}

// Undefined, a boolean or a number: every operator on numbers reads it through toNumber
// whatever the other operand is, with no call out.
bool isPlain(const ASValue& value) {
    return value.type() <= ASValue::NUMBER;
}

bool isIndexNumber(const ASValue& value) {
    return value.isNumber() && !std::isnan(value.toNumber());
}

// A property value read through its getter; any other value as it is.
void readThroughGetter(ASValue* value, const ASValue& thisValue) {
    if (!value->isProperty()) return;
    ASValue read;
    if (value->getPropertyTarget()) value->callGetter(&read);
    else value->callGetterWithThis(thisValue, &read);
    *value = read;
}

// The operands of an action record, read within the record's payload only.
class Payload {
public:
    Payload(const uint8_t* bytes, int32_t at, int32_t end) : bytes_(bytes), at_(at), end_(end) {}

    bool atEnd() const { return at_ >= end_; }
    int32_t offset() const { return at_; }
    uint8_t u8() { return at_ < end_ ? bytes_[at_++] : 0; }
    uint16_t u16() {
        uint16_t low = u8();
        return uint16_t(low | u8() << 8);
    }
    int16_t s16() { return int16_t(u16()); }
    uint32_t u32() {
        uint32_t low = u16();
        return low | uint32_t(u16()) << 16;
    }
    // A zero-terminated string; one cut by the payload's end ends there.
    SwfString string() {
        const int32_t start = at_;
        while (at_ < end_ && bytes_[at_] != 0) ++at_;
        SwfString text(reinterpret_cast<const char*>(bytes_ + start), at_ - start);
        if (at_ < end_) ++at_;
        return text;
    }
    void skip(int32_t n) {
        if (n > 0) at_ = n < end_ - at_ ? at_ + n : end_;
    }

private:
    const uint8_t* bytes_;
    int32_t at_;
    int32_t end_;
};

// One run of a range: the state the actions share.
class Run {
public:
    Run(ActionBuffer* buffer, ASEnvironment* environment, int32_t startPc, int32_t endPc, ASValue* retval,
        const WithStack& withStack, bool isFunction2)
        : buffer_(buffer), env_(environment), stack_(environment->stack), startPc_(startPc), endPc_(endPc),
          retval_(retval), withStack_(withStack), isFunction2_(isFunction2) {
        start();
    }
    // A function-2 body's run with an empty with-stack (nothing to copy).
    Run(ActionBuffer* buffer, ASEnvironment* environment, int32_t startPc, int32_t endPc, ASValue* retval)
        : buffer_(buffer), env_(environment), stack_(environment->stack), startPc_(startPc), endPc_(endPc),
          retval_(retval), isFunction2_(true) {
        start();
    }
    void start() {
        player_ = env_->getPlayer();
        if (env_->target && env_->target->isA(CLASS_DISPLAY_CHARACTER)) entryTarget_ = env_->target;
    }

    void run();
    // Runs a body translated to register code in place of the records (run's results, messages
    // and exits).
    void runRegisterCode(const RegisterCode& code);
    // Readies the run for another run of the same code, with its result into retval: what a
    // run of code that keeps to its registers changes in the run itself.
    void again(ASValue* retval) {
        retval_ = retval;
        loggedUnderflow_ = false;
        loggedRegister_ = false;
    }

private:
    friend class Translator;
    // The general path of a register-code operator: its operands go onto the stack, the
    // action runs as the loop runs it, and its result lands in the destination register.
    [[gnu::noinline]] void slowOperator(const RegisterOp& op);
    // MUL_MODK as its two operations, one after the other.
    [[gnu::noinline]] void mulModkApart(const RegisterOp& op);
    [[gnu::noinline]] bool slowCondition(const RegisterOp& op);
    // The general path of GETMEMBER and SETMEMBER: the action on the stack as the loop runs it,
    // and then the member's place remembered in the operation when nothing but the object's
    // table decides the next such access.
    [[gnu::noinline]] void slowMemberRead(const RegisterOp& op, const ASValue* constants);
    [[gnu::noinline]] void slowMemberWrite(const RegisterOp& op, const ASValue* constants);
    void rememberMember(const RegisterOp& op, const ASValue* constants, bool write);
    ASValue* frameTop() { return env_->localRegisters.data() + env_->registersInUse - 1; }
    // Takes the frame of a call that runs in this loop, above the frame whose top register is at
    // top, with the new frame's top register in *frame; false (nothing taken) without the memory
    // for it. Mostly the registers kept for the next frames are enough: they stay where they
    // are, and the new top is known without reading it back.
    bool takeCallFrame(ASValue* top, int32_t size, ASValue** frame) {
        ASEnvironment* const env = env_;
        const int32_t need = env->registersInUse + size;
        if (__builtin_expect(need <= env->localRegisters.size(), 1)) {
            env->registersInUse = need;
            *frame = top + size;
            return true;
        }
        return takeGrownCallFrame(size, frame);
    }
    // Whether the site's call runs in this loop (a callee it may run here, the target still the
    // entry's, the frame taken), with the new frame's top register in *frame.
    [[gnu::always_inline]] bool entersInPlace(const RegisterOp& site, ASScriptFunction* callee, ASValue* top,
                                              ASValue** frame) {
        return callee && env_->target.get() == entryTarget_.get() &&
               __builtin_expect(takeCallFrame(top, site.calleeFrame, frame), 1);
    }
    // takeCallFrame when the registers grow: out of line.
    [[gnu::noinline]] bool takeGrownCallFrame(int32_t size, ASValue** frame) {
        if (!env_->pushRegisterFrame(size)) return false;
        *frame = frameTop();
        return true;
    }

    // The stack holds at least n values afterwards: missing ones are undefined values put
    // below the others.
    void need(int32_t n) {
        if (stack_.size() < n) fillMissing(n);
    }
    void fillMissing(int32_t n);
    // The value n below the top, or undefined when the stack is not that deep (nothing added).
    const ASValue& peek(int32_t n) {
        const int32_t index = stack_.size() - 1 - n;
        return index >= 0 ? stack_[index] : missingOperand();
    }
    const ASValue& missingOperand();
    ASValue& at(int32_t n) { return stack_[stack_.size() - 1 - n]; }
    void drop(int32_t n) { stack_.truncate(stack_.size() - n); }
    // A count of values the action takes from below its fixed operands, within what is there.
    int32_t boundedCount(int32_t count, int32_t fixed);
    void logUnderflow();
    void restoreTarget() {
        // Most runs leave the target as they found it: no call and no count to change.
        if (env_->target.get() != entryTarget_.get()) env_->setTarget(entryTarget_.get());
    }

    SwfStringTable& strings() { return player_ ? player_->stringTable() : swf_global_string_table(); }
    DisplayCharacter* targetCharacter() {
        ASObject* character = env_->getCurrentCharacter();
        return static_cast<DisplayCharacter*>(character);
    }
    static DisplayCharacter* asCharacter(ASObject* object) {
        return object && object->isA(CLASS_DISPLAY_CHARACTER) ? static_cast<DisplayCharacter*>(object) : nullptr;
    }

    // The record at pc, decoded on its first run; scratch holds it when the block is not
    // decoded (then its Push is read from the bytes).
    // Inline: the lookup of a decoded record is most of what a record costs the loop.
    [[gnu::always_inline]] inline const DecodedRecord* record(int32_t pc, DecodedRecord* scratch) {
        DecodedBlock& decoded = buffer_->decoded();
        if (!decoded.disabled && decoded.slots.size() == buffer_->size()) {
            const int32_t slot = decoded.slots[pc];
            if (slot >= 0) return &decoded.records[slot];
        }
        return decodeRecord(pc, scratch);
    }
    // The record at pc when it is not decoded yet (or decoding is off).
    [[gnu::noinline]] const DecodedRecord* decodeRecord(int32_t pc, DecodedRecord* scratch);
    // Decodes the values of the Push at pc into the block's items; false when they must be
    // read from the bytes at each run.
    bool decodePush(int32_t pc, DecodedRecord* decoded);
    // Reads one value of a Push, turning a literal into a dictionary entry; false when where the
    // record goes on depends on a dictionary entry that is missing.
    bool readPushItem(Payload& payload, DecodedPushItem* item);
    // Inline in the loop: a call per Push costs more than its values.
    [[gnu::always_inline]] inline void pushDecoded(const DecodedPushItem* item, int32_t count);
    // A decoded Push with its fused operator: when the last value and the value below it are
    // plain (undefined, booleans, numbers), the operator runs on them at once (true); otherwise
    // the values are pushed and the operator is left to its own record (false).
    bool pushFused(const DecodedPushItem* item, int32_t count, uint8_t code);
    // The register a Push names when it is one, else null; nothing is logged.
    const ASValue* registerIfValid(int32_t reg) {
        if (!isFunction2_) return reg <= 3 ? &env_->globalRegisters[reg] : nullptr;
        if (reg >= env_->functionRegisterCount) return nullptr;
        const int32_t index = env_->registersInUse - 1 - reg;
        return index >= 0 && index < env_->registersInUse ? &env_->localRegisters[index] : nullptr;
    }
    // Returns false when the run stops at this record.
    bool step(uint8_t code, int32_t pc, int32_t payloadEnd, int32_t* next);
    void simpleAction(uint8_t code);
    void binaryNumber(uint8_t code);
    void push(Payload payload);
    void pushRegister(int32_t reg) {
        const ASValue* source = isFunction2_ ? localRegister(reg) : globalRegister(reg, "push register[%d] -- register out of bounds!\n");
        if (source) stack_.pushBack(*source);
        else stack_.emplaceBack();
    }
    void storeRegister(int32_t reg) {
        // The registers lie apart from the stack: the top is copied straight in.
        const ASValue& value = peek(0);
        ASValue* target = isFunction2_ ? localRegister(reg) : globalRegister(reg, "store_register[%d] -- register out of bounds!");
        if (target) *target = value;
    }
    // The register of the innermost DefineFunction2 call; null (logged once) outside its count.
    ASValue* localRegister(int32_t reg) {
        if (reg >= env_->functionRegisterCount) return registerOutside(reg);
        const int32_t index = env_->registersInUse - 1 - reg;
        return index >= 0 && index < env_->registersInUse ? &env_->localRegisters[index] : nullptr;
    }
    ASValue* registerOutside(int32_t reg);
    // One of the four registers outside functions; null (logged with the message) beyond.
    ASValue* globalRegister(int32_t reg, const char* message) {
        if (reg <= 3) return &env_->globalRegisters[reg];
        swf_log(message, reg);
        return nullptr;
    }
    void todo(uint8_t code) { swf_log("todo opcode: %02X\n", code); }

    void getMember();
    void setMember();
    void callFunction();
    // CallFunction of a name: the lookup and the call with the count arguments that lie below
    // the given number of operands; the result lands in result.
    // With site, the register code's CALL operation of the name: it learns where the name
    // resolved to (rememberCallee).
    void callNamed(const SwfString& name, int32_t count, int32_t operands, ASValue* result,
                   const RegisterOp* site = nullptr);
    // The register code's CALL of a constant name with the count arguments on top of the stack,
    // when the name finds where the site found it last a function that needs no more than its
    // registers, whose code is translated and which runs in this run's environment: the call's
    // frame is taken here and its code runs in this run, as a run of its own would run it.
    // False, with nothing done, for every other call. With arguments, a CALL_ARGS whose registers
    // hold them; without, they lie on top of the stack.
    bool callInPlace(const RegisterOp& site, const ASValue& name, int32_t count, ASValue* result,
                     const RegisterOp* arguments = nullptr);
    // Whether a call of the function with no this object runs in this run's environment (see
    // environmentOfPlainCall). *lasting tells whether the answer yes stays yes while nothing
    // but the fast paths runs (see effectsEpoch): whether it does not hang on the life of a
    // parent, which a value let go of may end.
    [[gnu::always_inline]] inline bool plainCallRunsHere(ASScriptFunction* function, bool* lasting);
    // The function the site's name finds when a call of it can run in place (callInPlace's
    // conditions), with its code in *code; else null, with nothing done. *lasting as above.
    [[gnu::always_inline]] inline ASScriptFunction* inPlaceCallee(const RegisterOp& site, const ASValue& name,
                                                                  RegisterCode** code, bool* lasting);
    // inPlaceCallee for the loop's own calls: the function the site remembered, when it found it
    // in this epoch of effects and the member still holds it; otherwise asked anew. Either way
    // the site's callee fields describe the function afterwards; the answer is remembered for
    // the epoch when it lasts. With that, only the nesting depth is asked at most calls.
    // The code of a function taken here has its operations' handlers set, from the loop's table.
    [[gnu::always_inline]] inline ASScriptFunction* siteCallee(const RegisterOp& site, const ASValue* constants,
                                                               const void* const* handlers);
    [[gnu::noinline]] static void rememberInPlaceCallee(const RegisterOp& site, ASScriptFunction* function,
                                                        RegisterCode* code, bool lasting, const void* const* handlers);
    static void effectsMayHaveRun() { ++effectsEpoch; }
    // The register code's CALL of a constant name with the count arguments on top of the stack.
    void callAtSite(const RegisterOp& site, const ASValue& name, int32_t count, ASValue* result);
    // The value the name resolves to now, read where the site found it last; null when the
    // lookup may find something else.
    // The name is the site's constant, read as a text only when the clip has named children.
    [[gnu::always_inline]] inline const ASValue* cachedCallee(const RegisterOp& site, const ASValue& name);
    // After a plain lookup of the name outside any With: remembers in the site where it
    // resolved, when nothing but the layout of the target's own members decides that.
    void rememberCallee(const RegisterOp& site, const SwfString& name);
    // Calls a function object found under the name with a null this, as call_function_value
    // would (the caller has made sure it has no constructor of its own to call instead).
    void callFunctionObject(ASObject* function, const SwfString& name, int32_t count, int32_t operands,
                            ASValue* result);
    void callMethod();
    void newObject();
    void newMethod();
    void initArray();
    void initObject();
    void extends();
    void startDrag();
    void cloneSprite();
    void removeSprite();
    void delete2();
    void enumerate(ASObject* object);
    void gotoFrame2(uint8_t flags);
    void getUrl(const SwfString& url, const ASValue& target);
    // Creates a function from a definition record and moves the next offset past its body.
    void defineFunction(Payload payload, bool function2, int32_t* next);

    // Calls a function value with this and the count arguments that lie below the given
    // number of operands; the result lands in result.
    void call(ASValue* result, const ASValue& function, const ASValue& thisValue, int32_t count, int32_t operands,
              const char* name);
    // Constructs an object with a constructor found by the new actions (null when it is not a
    // function); false when there was none.
    bool construct(ASValue* result, const ASValue& constructor, int32_t count, const char* name, bool storeConstructor);

    ActionBuffer* buffer_;
    ASEnvironment* env_;
    SwfArray<ASValue>& stack_;
    SwfPlayer* player_ = nullptr;
    int32_t startPc_;
    int32_t endPc_;
    ASValue* retval_;
    WithStack withStack_;
    bool isFunction2_;
    SwfPtr<ASObject> entryTarget_;
    bool loggedUnderflow_ = false;
    bool loggedRegister_ = false;
    // What the Return of a callee running in this run's loop hands back, until the caller's
    // operation takes it (undefined in between).
    ASValue inlineResult_;

public:
    // The part of the run a call running in it changes: where the body lies, where its result
    // goes, and what it has logged.
    struct RunState {
        ActionBuffer* buffer;
        int32_t startPc;
        int32_t endPc;
        ASValue* retval;
        bool loggedUnderflow;
        bool loggedRegister;
    };
    [[gnu::always_inline]] RunState runState() const {
        return {buffer_, startPc_, endPc_, retval_, loggedUnderflow_, loggedRegister_};
    }
    // The state a run of its own of the code starts with, its result into result.
    [[gnu::always_inline]] void enterRunState(ActionBuffer* body, const RegisterCode& code, ASValue* result) {
        buffer_ = body;
        startPc_ = code.startPc;
        endPc_ = code.startPc + code.execBytes;
        retval_ = result;
        loggedUnderflow_ = false;
        loggedRegister_ = false;
    }
    [[gnu::always_inline]] void restoreRunState(const RunState& state) {
        buffer_ = state.buffer;
        startPc_ = state.startPc;
        endPc_ = state.endPc;
        retval_ = state.retval;
        loggedUnderflow_ = state.loggedUnderflow;
        loggedRegister_ = state.loggedRegister;
    }
};

void Run::logUnderflow() {
    if (loggedUnderflow_) return;
    loggedUnderflow_ = true;
    swf_log("error: action stack underflow in block at %d; missing operands read as undefined\n",
            buffer_->filePosition + startPc_);
}

void Run::fillMissing(int32_t n) {
    const int32_t have = stack_.size();
    logUnderflow();
    const int32_t missing = n - have;
    if (!stack_.resize(n)) return;
    for (int32_t i = have - 1; i >= 0; --i) stack_[i + missing] = stack_[i];
    for (int32_t i = 0; i < missing; ++i) stack_[i].setUndefined();
}

const ASValue& Run::missingOperand() {
    static const ASValue undefined;
    logUnderflow();
    return undefined;
}

int32_t Run::boundedCount(int32_t count, int32_t fixed) {
    const int32_t available = stack_.size() - fixed;
    if (count < 0) count = 0;
    if (count > available) {
        logUnderflow();
        count = available > 0 ? available : 0;
    }
    return count;
}

const DecodedRecord* Run::decodeRecord(int32_t pc, DecodedRecord* scratch) {
    DecodedBlock& decoded = buffer_->decoded();
    const uint8_t* bytes = buffer_->data();
    const int32_t size = buffer_->size();
    if (!decoded.disabled) {
        if (decoded.slots.size() != size) {
            decoded.clear();
            if (!decoded.slots.resize(size)) decoded.disabled = true;
            else for (int32_t& slot : decoded.slots) slot = DecodedBlock::kUndecoded;
        }
        if (!decoded.disabled) {
            const int32_t slot = decoded.slots[pc];
            if (slot >= 0) return &decoded.records[slot];
            if (slot == DecodedBlock::kInside) decoded.disabled = true;
        }
    }
    DecodedRecord& r = *scratch;
    r = DecodedRecord();
    r.code = bytes[pc];
    r.next = pc + 1;
    if (r.code >= 0x80) {
        if (pc + 3 > size) {
            r.truncated = 1;
            return &r;
        }
        r.next = pc + 3 + (bytes[pc + 1] | bytes[pc + 2] << 8);
        if (r.next > size) {
            r.truncated = 1;
            return &r;
        }
        Payload payload(bytes, pc + 3, r.next);
        if (r.code == 0x87) r.reg = payload.u8();
        else if (r.code == 0x99 || r.code == 0x9D) r.operand = payload.s16();
    }
    r.slowPush = 1;
    if (decoded.disabled) return &r;
    // A record over bytes another record holds reads them a second way: decoding stops here.
    for (int32_t i = pc + 1; i < r.next; ++i) {
        if (decoded.slots[i] != DecodedBlock::kUndecoded) {
            decoded.disabled = true;
            return &r;
        }
    }
    if (r.code == 0x96) r.slowPush = decodePush(pc, &r) ? 0 : 1;
    else r.slowPush = 0;
    if (r.next < size) {
        const uint8_t after = bytes[r.next];
        if (r.code == 0x87 && after == 0x17) {
            r.fused = after;
        } else if (r.code == 0x96 && !r.slowPush && r.itemCount > 0 && isFusedOperator(after)) {
            const DecodedPushItem::Kind last = decoded.items[r.operand + r.itemCount - 1].kind;
            if (last == DecodedPushItem::NUMBER || last == DecodedPushItem::REGISTER) r.fused = after;
        }
    }
    if (!decoded.records.pushBack(r)) {
        decoded.items.truncate(r.operand);
        decoded.disabled = true;
        return &r;
    }
    for (int32_t i = pc + 1; i < r.next; ++i) decoded.slots[i] = DecodedBlock::kInside;
    decoded.slots[pc] = decoded.records.size() - 1;
    return &decoded.records.back();
}

bool Run::decodePush(int32_t pc, DecodedRecord* r) {
    SwfArray<DecodedPushItem>& items = buffer_->decoded().items;
    const int32_t first = items.size();
    r->operand = first;
    Payload payload(buffer_->data(), pc + 3, r->next);
    while (!payload.atEnd()) {
        DecodedPushItem item;
        if (!readPushItem(payload, &item) || (item.kind != DecodedPushItem::NONE && !items.pushBack(item))) {
            items.truncate(first);
            return false;
        }
    }
    r->itemCount = items.size() - first;
    return true;
}

bool Run::readPushItem(Payload& payload, DecodedPushItem* item) {
    SwfArray<const SwfString*>& dictionary = buffer_->dictionary();
    const uint8_t type = payload.u8();
    switch (type) {
    case 0: {
        // The literal becomes a dictionary push for the runs after this one; an empty string
        // has no room for the index, and the index has 16 bits.
        uint8_t* bytes = buffer_->data();
        const int32_t at = payload.offset();
        const SwfString text = payload.string();
        const int32_t room = payload.offset() - at;
        item->kind = DecodedPushItem::LITERAL;
        item->index = at;
        item->length = text.length();
        const SwfString* interned = strings().intern(text);
        if (!interned) break;
        const int32_t index = dictionary.size();
        if (!text.empty() && room >= 2 && index <= 0xFFFF && dictionary.pushBack(interned)) {
            bytes[at - 1] = 10;
            bytes[at] = uint8_t(index & 0xFF);
            bytes[at + 1] = uint8_t(index >> 8);
            item->kind = DecodedPushItem::DICTIONARY;
            item->index = index;
        }
        break;
    }
    case 1: {
        const uint32_t raw = payload.u32();
        float f;
        std::memcpy(&f, &raw, sizeof f);
        item->kind = DecodedPushItem::NUMBER;
        item->number = f;
        break;
    }
    case 2:
        item->kind = DecodedPushItem::NULL_VALUE;
        break;
    case 3:
        item->kind = DecodedPushItem::UNDEFINED;
        break;
    case 4:
        item->kind = DecodedPushItem::REGISTER;
        item->reg = payload.u8();
        break;
    case 5:
        item->kind = DecodedPushItem::BOOLEAN;
        item->number = payload.u8() != 0 ? 1 : 0;
        break;
    case 6: {
        const uint64_t high = payload.u32();
        const uint64_t low = payload.u32();
        const uint64_t raw = high << 32 | low;
        item->kind = DecodedPushItem::NUMBER;
        std::memcpy(&item->number, &raw, sizeof item->number);
        break;
    }
    case 7:
        item->kind = DecodedPushItem::NUMBER;
        item->number = int32_t(payload.u32());
        break;
    case 8:
    case 9:
    case 10: {
        item->kind = DecodedPushItem::DICTIONARY;
        item->index = type == 8 ? payload.u8() : payload.u16();
        if (type != 10) break;
        // What is left of the literal the index was written over: how far the rest of the
        // record lies depends on the entry's length.
        if (!dictionary.inRange(item->index) || !dictionary[item->index]) return false;
        const int32_t length = dictionary[item->index]->length();
        if (length > 1) payload.skip(length - 1);
        break;
    }
    default:
        item->kind = DecodedPushItem::NONE;
        break;
    }
    return true;
}

void Run::pushDecoded(const DecodedPushItem* item, int32_t count) {
    const SwfArray<const SwfString*>& dictionary = buffer_->dictionary();
    for (const DecodedPushItem* end = item + count; item != end; ++item) {
        if (item->kind == DecodedPushItem::REGISTER) {
            pushRegister(item->reg);
            continue;
        }
        if (item->kind == DecodedPushItem::NUMBER) {
            if (!stack_.emplaceBack(item->number)) return;
            continue;
        }
        ASValue* slot = stack_.emplaceBack();
        if (!slot) return;
        ASValue& value = *slot;
        switch (item->kind) {
        case DecodedPushItem::BOOLEAN:
            value.setBool(item->number != 0);
            break;
        case DecodedPushItem::NULL_VALUE:
            value.setNull();
            break;
        case DecodedPushItem::DICTIONARY:
            if (!dictionary.inRange(item->index) || !dictionary[item->index]) {
                swf_log("error: dict_lookup(%d) is out of bounds!\n", item->index);
                value.setNumber(0);
                break;
            }
            value.setStringRef(*dictionary[item->index]);
            break;
        case DecodedPushItem::LITERAL: {
            const SwfString text(reinterpret_cast<const char*>(buffer_->data() + item->index), item->length);
            if (const SwfString* interned = strings().intern(text)) value.setStringRef(*interned);
            break;
        }
        default:
            break;
        }
    }
}

bool Run::pushFused(const DecodedPushItem* item, int32_t count, uint8_t code) {
    pushDecoded(item, count - 1);
    const DecodedPushItem& last = item[count - 1];
    double y;
    if (last.kind == DecodedPushItem::NUMBER) {
        y = last.number;
    } else {
        const ASValue* source = registerIfValid(last.reg);
        if (!source || !isPlain(*source)) {
            pushDecoded(&last, 1);
            return false;
        }
        y = source->toNumber();
    }
    if (stack_.empty() || !isPlain(stack_.back())) {
        pushDecoded(&last, 1);
        return false;
    }
    applyNumbers(code, stack_.back(), y);
    return true;
}

void Run::run() {
    int32_t pc = startPc_;
    DecodedRecord scratch;
    for (;;) {
        while (!withStack_.empty() && withStack_.back().endPc <= pc) withStack_.popBack();
        if (pc < 0 || pc >= buffer_->size()) {
            restoreTarget();
            return;
        }
        const DecodedRecord* r = record(pc, &scratch);
        ++actionsRun;
        // A record whose length runs past the block is not run.
        if (r->truncated) {
            restoreTarget();
            return;
        }
        const uint8_t code = r->code;
        int32_t next = r->next;
        // The common records run here on what was decoded; a record may call out (a call, a
        // getter), and what it calls may decode more of the block, so r is not read after.
        switch (code) {
        case 0x00:
            return;   // the target stays as the block left it
        case 0x96:   // Push
            if (r->slowPush) {
                push(Payload(buffer_->data(), pc + 3, next));
            } else if (r->fused && next < endPc_) {
                // The operator's record is the next one and inside the range, so the run
                // would reach it at once: it runs here and counts as run.
                if (pushFused(&buffer_->decoded().items[r->operand], r->itemCount, r->fused)) {
                    ++actionsRun;
                    next += 1;
                }
            } else {
                pushDecoded(&buffer_->decoded().items[r->operand], r->itemCount);
            }
            break;
        case 0x87: {   // StoreRegister
            const bool thenPop = r->fused && next < endPc_;
            storeRegister(r->reg);
            if (thenPop) {
                ++actionsRun;
                if (stack_.empty()) logUnderflow();
                else drop(1);
                next += 1;
            }
            break;
        }
        case 0x99:   // Jump
            next += r->operand;
            break;
        case 0x9D: {   // If
            const int32_t offset = r->operand;
            need(1);
            const bool taken = at(0).toBool();
            drop(1);
            if (taken) {
                next += offset;
                if (next > endPc_) swf_log("branch to offset %d -- this section only runs to %d\n", next, endPc_);
            }
            break;
        }
        case 0x17:   // Pop
            if (stack_.empty()) logUnderflow();
            else drop(1);
            break;
        case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x47: {   // Add, Subtract, Multiply, Divide, Add2
            ASValue* top = stack_.end();
            if (stack_.size() >= 2 && isPlain(top[-1]) && isPlain(top[-2])) {
                const double x = top[-2].toNumber();
                const double y = top[-1].toNumber();
                double result;
                switch (code) {
                case 0x0B: result = x - y; break;
                case 0x0C: result = x * y; break;
                case 0x0D: result = x / y; break;
                default: result = x + y; break;
                }
                top[-2].setNumber(result);
                drop(1);
            } else if (!step(code, pc, next, &next)) {
                restoreTarget();
                return;
            }
            break;
        }
        case 0x48: case 0x67: {   // Less2, Greater
            ASValue* top = stack_.end();
            if (stack_.size() >= 2 && isPlain(top[-1]) && isPlain(top[-2])) {
                const double x = top[-2].toNumber();
                const double y = top[-1].toNumber();
                drop(1);
                top[-2].setBool(code == 0x48 ? x < y : x > y);
            } else if (!step(code, pc, next, &next)) {
                restoreTarget();
                return;
            }
            break;
        }
        case 0x50: case 0x51: {   // Increment, Decrement
            if (!stack_.empty() && isPlain(stack_.back())) {
                stack_.back().setNumber(stack_.back().toNumber() + (code == 0x50 ? 1 : -1));
            } else if (!step(code, pc, next, &next)) {
                restoreTarget();
                return;
            }
            break;
        }
        default:
            if (!step(code, pc, next, &next)) {
                restoreTarget();
                return;
            }
            break;
        }
        if (next >= endPc_ || next < startPc_) {
            restoreTarget();
            return;
        }
        pc = next;
    }
}

bool Run::step(uint8_t code, int32_t pc, int32_t payloadEnd, int32_t* next) {
    if (code < 0x80) {
        if (code == 0x3E) {   // Return
            if (retval_) *retval_ = peek(0);
            drop(1);
            return false;
        }
        simpleAction(code);
        return true;
    }
    Payload payload(buffer_->data(), pc + 3, payloadEnd);
    switch (code) {
    case 0x81: {   // GotoFrame
        const int32_t frame = payload.u16();
        if (DisplayCharacter* target = targetCharacter()) target->gotoFrame(frame);
        break;
    }
    case 0x83: {   // GetURL
        const SwfString url = payload.string();
        ASValue target;
        target.setString(payload.string().c_str());
        getUrl(url, target);
        break;
    }
    case 0x87:   // StoreRegister
        storeRegister(payload.u8());
        break;
    case 0x88:   // ConstantPool
        process_decl_dict(buffer_, pc, payloadEnd, player_);
        break;
    case 0x8B: {   // SetTarget
        ASValue path;
        path.setString(payload.string().c_str());
        env_->setTargetFromValue(path, entryTarget_.get());
        break;
    }
    case 0x8C:   // GotoLabel
        if (DisplayCharacter* target = targetCharacter()) target->gotoLabel(payload.string());
        break;
    case 0x8D:   // WaitForFrame2: every frame of these movies is loaded
        need(1);
        drop(1);
        break;
    case 0x8E:   // DefineFunction2
        defineFunction(payload, true, next);
        break;
    case 0x94: {   // With
        const int32_t blockSize = payload.u16();
        need(1);
        if (withStack_.size() < kWithStackLimit) {
            WithStackEntry entry;
            entry.object = at(0).getObject();
            entry.endPc = *next + blockSize;
            withStack_.pushBack(entry);
        }
        drop(1);
        break;
    }
    case 0x96:   // Push
        push(payload);
        break;
    case 0x99:   // Jump
        *next += payload.s16();
        break;
    case 0x9A: {   // GetURL2
        payload.u8();   // the method and load flags are not used
        need(2);
        SwfString scratch;
        const SwfString url = at(1).toString(scratch);
        ASValue target(at(0));
        drop(2);
        getUrl(url, target);
        break;
    }
    case 0x9B:   // DefineFunction
        defineFunction(payload, false, next);
        break;
    case 0x9D: {   // If
        const int32_t offset = payload.s16();
        need(1);
        const bool taken = at(0).toBool();
        drop(1);
        if (taken) {
            *next += offset;
            if (*next > endPc_) swf_log("branch to offset %d -- this section only runs to %d\n", *next, endPc_);
        }
        break;
    }
    case 0x9E: {   // Call
        need(1);
        ASValue frame(at(0));
        drop(1);
        if (DisplayCharacter* target = targetCharacter()) target->callFrame(frame);
        break;
    }
    case 0x9F:   // GotoFrame2
        gotoFrame2(payload.u8());
        break;
    default:   // codes the player does not know are passed over by their length
        break;
    }
    return true;
}

void Run::binaryNumber(uint8_t code) {
    need(2);
    const double x = at(1).toNumber();
    const double y = at(0).toNumber();
    double r = 0;
    switch (code) {
    case 0x0A: r = x + y; break;
    case 0x0B: r = x - y; break;
    case 0x0C: r = x * y; break;
    default: r = x / y; break;
    }
    drop(1);
    at(0).setNumber(r);
}

void Run::simpleAction(uint8_t code) {
    switch (code) {
    case 0x04:   // NextFrame
    case 0x05:   // PreviousFrame
        if (DisplayCharacter* target = targetCharacter())
            target->gotoFrame(target->getCurrentFrame() + (code == 0x04 ? 1 : -1));
        return;
    case 0x06:   // Play
    case 0x07:   // Stop
        if (DisplayCharacter* target = targetCharacter()) target->setPlayState(code == 0x06 ? 0 : 1);
        return;
    case 0x08: case 0x2A: case 0x2C: case 0x31: case 0x35: case 0x37: case 0x45:
        todo(code);
        return;
    case 0x09:   // StopSounds: no sound plays in this player
        return;
    case 0x0A: case 0x0B: case 0x0C: case 0x0D:
        binaryNumber(code);
        return;
    case 0x0E: case 0x49: case 0x66: {   // Equals, Equals2, StrictEquals
        need(2);
        const bool equal = at(1).equals(at(0));
        drop(1);
        at(0).setBool(equal);
        return;
    }
    case 0x0F: {   // Less
        need(2);
        const bool less = at(1).toNumber() < at(0).toNumber();
        drop(1);
        at(0).setBool(less);
        return;
    }
    case 0x10:
    case 0x11: {   // And, Or
        need(2);
        const bool x = at(1).toBool();
        const bool result = code == 0x10 ? (x ? at(0).toBool() : false) : (x ? true : at(0).toBool());
        drop(1);
        at(0).setBool(result);
        return;
    }
    case 0x12:   // Not
        need(1);
        at(0).setBool(!at(0).toBool());
        return;
    case 0x13: {   // StringEquals
        need(2);
        const bool equal = textOf(at(1)).equals(textOf(at(0)));
        drop(1);
        at(0).setBool(equal);
        return;
    }
    case 0x14: {   // StringLength
        need(1);
        const SwfString& text = textOf(at(0));
        at(0).setNumber(swf_utf8_length(text.c_str(), text.length()));
        return;
    }
    case 0x15: {   // StringExtract
        need(3);
        const int32_t count = integerOf(at(0));
        int32_t index = integerOf(at(1));
        const SwfString source = textOf(at(2));
        drop(2);
        const int32_t length = source.length();
        index = index <= 0 ? 0 : index - 1 > length ? length : index - 1;
        int32_t take = count < 0 ? 0 : count;
        if (take > length - index) take = length - index;
        at(0).setString(source.c_str() + index, take);
        return;
    }
    case 0x17:   // Pop
        if (stack_.empty()) logUnderflow();
        else drop(1);
        return;
    case 0x18: {   // ToInteger
        need(1);
        at(0).setNumber(toInt32(std::floor(at(0).toNumber())));
        return;
    }
    case 0x1C: {   // GetVariable
        need(1);
        const SwfString name = textOf(at(0));
        ASValue value = env_->getVariable(name, withStack_);
        readThroughGetter(&value, ASValue());
        at(0) = value;
        return;
    }
    case 0x1D: {   // SetVariable
        need(2);
        const SwfString name = textOf(at(1));
        const ASValue value(at(0));
        drop(2);
        env_->setVariable(name, value, withStack_);
        return;
    }
    case 0x20: {   // SetTarget2
        need(1);
        const ASValue value(at(0));
        drop(1);
        env_->setTargetFromValue(value, entryTarget_.get());
        return;
    }
    case 0x21: {   // StringAdd
        need(2);
        SwfString joined = joinTexts(textOf(at(1)), textOf(at(0)));
        drop(1);
        at(0).takeString(static_cast<SwfString&&>(joined));
        return;
    }
    case 0x22: {   // GetProperty
        need(2);
        const int32_t index = integerOf(at(0));
        SwfPtr<ASObject> target(env_->findTargetFromValue(at(1)));
        ASValue value;
        if (asCharacter(target.get())) {
            getPropertyByNumber(&value, target.get(), index);
            readThroughGetter(&value, ASValue());
        }
        drop(1);
        at(0) = value;
        return;
    }
    case 0x23: {   // SetProperty
        need(3);
        SwfPtr<ASObject> target(env_->findTargetFromValue(at(2)));
        const int32_t index = integerOf(at(1));
        const ASValue value(at(0));
        drop(3);
        if (asCharacter(target.get())) setPropertyByNumber(target.get(), index, value);
        return;
    }
    case 0x24:
        cloneSprite();
        return;
    case 0x25:
        removeSprite();
        return;
    case 0x26: {   // Trace
        need(1);
        ASValue trace;
        ASObject* global = player_ ? player_->getGlobal() : nullptr;
        if (global) global->getMember("trace", &trace);
        ASValue result;
        call(&result, trace, ASValue(), 1, 0, "trace");
        drop(1);
        return;
    }
    case 0x27:
        startDrag();
        return;
    case 0x28:   // EndDrag
        if (RootMovie* root = player_ ? player_->getRootMovie() : nullptr) root->clearDragState();
        return;
    case 0x29:
    case 0x68: {   // StringLess, StringGreater
        need(2);
        const int order = compareTexts(textOf(at(1)), textOf(at(0)));
        drop(1);
        at(0).setBool(code == 0x29 ? order < 0 : order > 0);
        return;
    }
    case 0x2B: {   // CastOp
        need(2);
        ASObject* object = at(0).getObject();
        const ASFunction* constructor = at(1).toFunction();
        const bool is = object && constructor && object->instanceOf(constructor);
        ASValue result;
        if (is) result.setObject(object);
        else result.setNull();
        drop(1);
        at(0) = result;
        return;
    }
    case 0x30: {   // RandomNumber
        need(1);
        int32_t max = integerOf(at(0));
        if (max < 1) max = 1;
        at(0).setNumber(double(swf_random() % uint32_t(max)));
        return;
    }
    case 0x32: {   // CharToAscii
        need(1);
        SwfString scratch;
        const SwfString& text = at(0).toString(scratch);
        const int8_t first = int8_t(uint8_t(text.c_str()[0]));
        at(0).setNumber(first);
        return;
    }
    case 0x33: {   // AsciiToChar
        need(1);
        const char byte = char(integerOf(at(0)) & 0xFF);
        at(0).setString(SwfString(&byte, 1).c_str());
        return;
    }
    case 0x34: {   // GetTime
        const int64_t start = player_ ? player_->getStartTime() : 0;
        ASValue now;
        now.setNumber(double(swf_ticks_ms() - start));
        stack_.pushBack(now);
        return;
    }
    case 0x3A: {   // Delete
        need(2);
        const SwfString name = textOf(at(0));
        SwfPtr<ASObject> object(at(1).getObject());
        drop(1);
        bool deleted = false;
        if (object && object->getMember(name, nullptr)) {
            object->setMember(name, ASValue());
            deleted = true;
        }
        at(0).setBool(deleted);
        return;
    }
    case 0x3B:
        delete2();
        return;
    case 0x3C: {   // DefineLocal
        need(2);
        const SwfString name = textOf(at(1));
        const ASValue value(at(0));
        drop(2);
        env_->setLocal(name, value);
        return;
    }
    case 0x3D:
        callFunction();
        return;
    case 0x3F: {   // Modulo
        need(2);
        const double x = at(1).toNumber();
        const double y = at(0).toNumber();
        drop(1);
        // Set in place, as the other arithmetic is: a value built aside and copied in stalls.
        if (y != 0) at(0).setNumber(modulo(x, y));
        else at(0).setUndefined();
        return;
    }
    case 0x40:
        newObject();
        return;
    case 0x41: {   // DefineLocal2
        need(1);
        const SwfString name = textOf(at(0));
        drop(1);
        env_->declareLocal(name);
        return;
    }
    case 0x42:
        initArray();
        return;
    case 0x43:
        initObject();
        return;
    case 0x44:   // TypeOf
        need(1);
        at(0).setString(at(0).typeOf());
        return;
    case 0x46: {   // Enumerate
        need(1);
        const SwfString name = textOf(at(0));
        drop(1);
        SwfPtr<ASObject> object(env_->getVariable(name, withStack_).getObject());
        enumerate(object.get());
        return;
    }
    case 0x47: {   // Add2
        need(2);
        const ASValue y(at(0));
        ASValue& x = at(1);
        if (x.isString() || y.isString()) {
            SwfString scratchY;
            const SwfString& tail = y.toString(scratchY);
            // A string the value owns alone grows where it is; one a register or a member
            // shares is copied once, with the tail.
            if (SwfString* own = x.ownedString()) {
                own->append(tail);
            } else {
                SwfString scratchX;
                x.takeString(joinTexts(x.toString(scratchX), tail));
            }
        } else {
            x.setNumber(x.toNumber() + y.toNumber());
        }
        drop(1);
        return;
    }
    case 0x48:
    case 0x67: {   // Less2, Greater
        need(2);
        bool result;
        if (at(1).isString()) {
            const int order = compareTexts(textOf(at(1)), textOf(at(0)));
            result = code == 0x48 ? order < 0 : order > 0;
        } else {
            const double x = at(1).toNumber();
            const double y = at(0).toNumber();
            result = code == 0x48 ? x < y : x > y;
        }
        drop(1);
        at(0).setBool(result);
        return;
    }
    case 0x4A:   // ToNumber
        need(1);
        at(0).setNumber(at(0).toNumber());
        return;
    case 0x4B: {   // ToString
        need(1);
        SwfString scratch;
        const SwfString text = at(0).toString(scratch);
        at(0).setString(text.c_str());
        return;
    }
    case 0x4C: {   // PushDuplicate
        const ASValue copy(peek(0));
        stack_.pushBack(copy);
        return;
    }
    case 0x4D: {   // StackSwap
        need(2);
        const ASValue y(at(0));
        at(0) = at(1);
        at(1) = y;
        return;
    }
    case 0x4E:
        getMember();
        return;
    case 0x4F:
        setMember();
        return;
    case 0x50:
    case 0x51:   // Increment, Decrement
        need(1);
        at(0).setNumber(at(0).toNumber() + (code == 0x50 ? 1 : -1));
        return;
    case 0x52:
        callMethod();
        return;
    case 0x53:
        newMethod();
        return;
    case 0x54: {   // InstanceOf
        need(2);
        const bool is = at(1).instanceOf(at(0).toFunction());
        drop(1);
        at(0).setBool(is);
        return;
    }
    case 0x55: {   // Enumerate2
        need(1);
        SwfPtr<ASObject> object(at(0).getObject());
        drop(1);
        enumerate(object.get());
        return;
    }
    case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: {   // the signed bit operations
        need(2);
        const int32_t x = integerOf(at(1));
        const int32_t y = integerOf(at(0));
        const int32_t count = y & 0xFF;
        int32_t r = 0;
        switch (code) {
        case 0x60: r = x & y; break;
        case 0x61: r = x | y; break;
        case 0x62: r = x ^ y; break;
        case 0x63: r = count >= 32 ? 0 : int32_t(uint32_t(x) << count); break;
        default: r = x >> (count >= 32 ? 31 : count); break;
        }
        drop(1);
        at(0).setNumber(r);
        return;
    }
    case 0x65: {   // BitURShift
        need(2);
        const double number = at(1).toNumber();
        const int32_t count = integerOf(at(0)) & 0xFF;
        uint32_t value = 0;
        if (number >= 4294967295.0) value = 4294967295u;
        else if (number > 0) value = uint32_t(number);
        drop(1);
        at(0).setNumber(double(count >= 32 ? 0u : value >> count));
        return;
    }
    case 0x69:
        extends();
        return;
    default:   // codes the player does not know do nothing
        return;
    }
}

void Run::push(Payload payload) {
    while (!payload.atEnd()) {
        DecodedPushItem item;
        readPushItem(payload, &item);
        if (item.kind != DecodedPushItem::NONE) pushDecoded(&item, 1);
    }
}

ASValue* Run::registerOutside(int32_t reg) {
    if (!loggedRegister_) {
        loggedRegister_ = true;
        swf_log("error: function register %d is outside its %d registers; ignored\n", reg, env_->functionRegisterCount);
    }
    return nullptr;
}

void Run::call(ASValue* result, const ASValue& function, const ASValue& thisValue, int32_t count, int32_t operands,
               const char* name) {
    call_function_value(result, function, env_, thisValue, count, stack_.size() - 1 - operands, name);
}

void Run::getMember() {
    need(2);
    // A plain object's own value under a string name: read where it lies, with nothing held
    // or converted on the way.
    if (ASObject* object = at(1).getObject()) {
        if (const SwfString* name = at(0).getString()) {
            if (const ASValue* own = object->plainMemberForRead(*name)) {
                ASValue found(*own);
                drop(1);
                at(0) = static_cast<ASValue&&>(found);
                return;
            }
        }
    }
    // Taken off the stack, not copied: a getter or __resolve that runs may grow the stack.
    const ASValue name(static_cast<ASValue&&>(at(0)));
    ASValue objectValue(static_cast<ASValue&&>(at(1)));
    drop(1);
    ASValue result;
    if (ASObject* object = objectValue.getObject()) {
        SwfPtr<ASObject> hold(object);
        bool found;
        if (isIndexNumber(name)) {
            found = object->getMemberByIndex(integerOf(name), &result);
        } else {
            SwfString scratch;
            found = object->getMember(name.toString(scratch), &result);
        }
        if (!found) {
            ASValue resolve;
            if (object->getMember("__resolve", &resolve) && resolve.isFunction()) {
                stack_.pushBack(name);
                call(&result, resolve, objectValue, 1, 0, "__resolve");
                drop(1);
            }
        }
    } else {
        objectValue.getMember(textOf(name), &result);
    }
    readThroughGetter(&result, objectValue);
    // The calls above leave the stack as they found it: its top is the emptied slot.
    at(0) = static_cast<ASValue&&>(result);
}

void Run::setMember() {
    need(3);
    if (ASObject* object = at(2).getObject()) {
        if (const SwfString* name = at(1).getString()) {
            if (ASValue* own = object->plainMemberForWrite(*name)) {
                *own = at(0);
                drop(3);
                return;
            }
        }
    }
    SwfPtr<ASObject> object(at(2).getObject());
    const ASValue name(static_cast<ASValue&&>(at(1)));
    const ASValue value(static_cast<ASValue&&>(at(0)));
    drop(3);
    if (!object) return;
    if (isIndexNumber(name)) object->setMemberByIndex(integerOf(name), value);
    else if (name.isString()) object->setMember(textOf(name), value);
    else object->setMember(emptyText(), value);
}

void Run::callFunction() {
    static const SwfString kUnnamed("?");
    need(2);
    const int32_t count = boundedCount(integerOf(at(1)), 2);
    ASValue result;
    if (at(0).isString()) {
        // The name's text is the interned or owned string of the stack's value, which stays
        // where it is while the value lies on the stack, until the drop below.
        callNamed(textOf(at(0)), count, 2, &result);
    } else {
        const ASValue function(at(0));
        if (function.isFunction()) {
            ASValue thisValue;
            thisValue.setNull();
            call(&result, function, thisValue, count, 2, kUnnamed.c_str());
        } else {
            swf_log("error in call_function: '%s' is not a function\n", kUnnamed.c_str());
        }
    }
    drop(2 + count);
    stack_.pushBack(static_cast<ASValue&&>(result));
}

void Run::callFunctionObject(ASObject* function, const SwfString& name, int32_t count, int32_t operands,
                             ASValue* result) {
    static const ASValue kNullThis(static_cast<ASObject*>(nullptr));
    // The call may overwrite the variable that held the function.
    SwfPtr<ASObject> hold(function);
    NativeCallInfo fn;
    fn.result = result;
    fn.thisValue = &kNullThis;
    fn.environment = env_;
    fn.argCount = count;
    fn.firstArgIndex = stack_.size() - 1 - operands;
    fn.name = name.c_str();
    static_cast<ASFunction*>(function)->call(fn);
}

// The lookup of a plain name outside any With and with no local in any frame asks the target
// first; a clip of the plain kind answers from its display list, then from the standard members
// of objects, then from its own members. So while the target shows the layout stamp the site
// took (the same object, its own member of the name where it was found, which a write in place
// changes without moving), the epoch of names stands (no standard member of the name came),
// and no child of the clip has the name (asked anew at each call: names come and go with the
// display list), the lookup finds the value at that member, unless it is an accessor now.
const ASValue* Run::cachedCallee(const RegisterOp& site, const ASValue& name) {
    ASObject* target = env_->target.get();
    if (!target || target->layoutStamp() != site.stamp || site.epoch != swf_name_epoch()) return nullptr;
    if (!withStack_.empty() || env_->addedLocals != 0) return nullptr;
    // The stamp is the target's own: it was taken on a clip of the plain kind.
    if (static_cast<sprite*>(target)->displayList().getByName(name.textOrEmpty())) return nullptr;
    const ASValue* value = site.member;
    return value->isProperty() ? nullptr : value;
}

void Run::rememberCallee(const RegisterOp& site, const SwfString& name) {
    site.stamp = RegisterOp::kNoStamp;
    if (!withStack_.empty() || env_->addedLocals != 0 || ASEnvironment::isPath(name)) return;
    ASObject* target = env_->target.get();
    if (!target || typeid(*target) != typeid(sprite)) return;
    if (static_cast<sprite*>(target)->displayList().getByName(name)) return;
    // The epoch before the question: a table that changes after it moves it on.
    const uint32_t epoch = swf_name_epoch();
    if (lookupStandardMember(MEMBERS_OBJECT, name, nullptr)) return;
    ASValue* own = target->findOwnMember(name);
    if (!own || own->isProperty()) return;
    site.member = own;
    site.epoch = epoch;
    site.stamp = target->takeLayoutStamp();
}

bool Run::plainCallRunsHere(ASScriptFunction* function, bool* lasting) {
    // A definer that has ended stays so: the call runs in the caller's environment. One that ends
    // later does the same, which is this one wherever its answer was yes.
    *lasting = true;
    ASObject* const definer = function->target.get();
    if (!definer) return true;
    // Most definers are clips of the plain kind whose environment is made: told without a call.
    if (typeid(*definer) == typeid(sprite)) {
        sprite* const clip = static_cast<sprite*>(definer);
        if (clip->standsInForParent()) {
            // Without an id, the clip stands in only while its parent lives.
            *lasting = clip->id != -1;
            return true;
        }
        // A parent that has ended or none stays so, and the depth moves only by a general path.
        if (ASEnvironment* const own = clip->madeEnvironment()) return own == env_;
    }
    *lasting = false;
    return function->environmentOfPlainCall(env_) == env_;
}

ASScriptFunction* Run::siteCallee(const RegisterOp& site, const ASValue* constants, const void* const* handlers) {
    if (site.calleeEpoch == effectsEpoch && site.member->getObject() == site.callee) {
        if (__builtin_expect(ScriptCallDepth::depth >= ScriptCallDepth::kDeepest, 0)) return nullptr;
        // An epoch is remembered only with a function (the first epoch is 1).
        if (!site.callee) __builtin_unreachable();
        return site.callee;
    }
    RegisterCode* code = nullptr;
    bool lasting = false;
    ASScriptFunction* const function = inPlaceCallee(site, constants[site.target], &code, &lasting);
    if (function) rememberInPlaceCallee(site, function, code, lasting, handlers);
    return function;
}

void Run::rememberInPlaceCallee(const RegisterOp& site, ASScriptFunction* function, RegisterCode* code,
                                bool lasting, const void* const* handlers) {
    code->thread(handlers);
    site.calleeEpoch = lasting ? effectsEpoch : 0;
    site.callee = function;
    site.calleeCode = code;
    site.calleeFrame = ActionBuffer::registerFrameSize(function->registerCount, code);
    int32_t untouched = code->firstWritten;
    for (const ASFunctionArg& parameter : function->args) {
        if (parameter.reg < untouched) untouched = parameter.reg;
    }
    site.calleeUntouched = untouched;
    site.calleeFrameBytes = site.calleeFrame * int32_t(sizeof(ASValue));
    site.calleeResult = site.dOffset - site.calleeFrameBytes;
    // Every parameter's register lies within the frame (decideCallShape made sure).
    const int32_t parameters = function->args.size();
    const int32_t size = int32_t(sizeof(ASValue));
    site.firstParameter = parameters > 0 ? -function->args[0].reg * size : RegisterOp::kNoParameter;
    site.secondParameter =
        site.kind == ROP_CALL_ARGS && site.next == 2 && parameters > 1 ? -function->args[1].reg * size
                                                                        : RegisterOp::kNoParameter;
    // The caller's frame lies right below the callee's.
    site.firstArgument = site.aOffset - site.calleeFrame * size;
    site.secondArgument = site.bOffset - site.calleeFrame * size;
}

ASScriptFunction* Run::inPlaceCallee(const RegisterOp& site, const ASValue& name, RegisterCode** code,
                                     bool* lasting) {
    const ASValue* found = cachedCallee(site, name);
    if (!found) return nullptr;
    ASObject* const object = found->getObject();
    // Script functions are of that class alone: its type is the test, with no call.
    if (!object || object->constructorValue().isObject() || typeid(*object) != typeid(ASScriptFunction)) return nullptr;
    ASScriptFunction* const function = static_cast<ASScriptFunction*>(object);
    RegisterCode* const held = function->registersOnlyCode();
    // Code let go of is held anew, a call too deep logged, a frame not had logged: the general
    // way does each.
    if (!held || held->released || !registerCodeEnabled || ScriptCallDepth::depth >= ScriptCallDepth::kDeepest)
        return nullptr;
    if (!plainCallRunsHere(function, lasting)) return nullptr;
    *code = held;
    return function;
}

bool Run::callInPlace(const RegisterOp& site, const ASValue& name, int32_t count, ASValue* result,
                      const RegisterOp* arguments) {
    RegisterCode* code = nullptr;
    bool lasting = false;
    ASScriptFunction* const function = inPlaceCallee(site, name, &code, &lasting);
    if (!function) return false;
    const int32_t frameSize = ActionBuffer::registerFrameSize(function->registerCount, code);
    if (!env_->pushRegisterFrame(frameSize)) return false;
    // The call may overwrite the variable that held the function.
    SwfPtr<ASObject> hold(function);
    ++code->refs;
    ++ScriptCallDepth::depth;
    // Arguments on the stack stay there until the caller takes them off, as the general way has
    // them; every parameter's register lies within the frame (decideCallShape made sure).
    ASValue* const top = frameTop();
    const int32_t given = function->args.size() < count ? function->args.size() : count;
    const ASFunctionArg* const parameters = function->args.data();
    const ASValue* const first = stack_.data() + stack_.size() - 1;
    // The caller's frame lies below the new one.
    const char* const callerTop = reinterpret_cast<const char*>(top - frameSize);
    for (int32_t i = 0; i < given; ++i) {
        const ASValue& argument =
            !arguments ? first[-i]
                       : *reinterpret_cast<const ASValue*>(callerTop + (i == 0 ? arguments->aOffset : arguments->bOffset));
        ASValue& parameter = top[-parameters[i].reg];
        if (!parameter.assignPlain(argument)) parameter = argument;
    }
    // No local in any frame (cachedCallee made sure): none to keep out of the callee's.
    const int32_t localsBefore = env_->localVariables.size();
    const int32_t stackBefore = stack_.size();
    const int32_t outerRegisterCount = env_->functionRegisterCount;
    env_->functionRegisterCount = function->registerCount;

    // The callee's run is this one with the state a run of its own starts with.
    const RunState outer = runState();
    // Mostly the target is still the one this run began with, and so the callee's entry target
    // too (the same clip, or none for no clip).
    SwfPtr<ASObject> entryTarget;
    const bool sameEntry = env_->target.get() == entryTarget_.get();
    if (!sameEntry) {
        entryTarget = static_cast<SwfPtr<ASObject>&&>(entryTarget_);
        if (env_->target && env_->target->isA(CLASS_DISPLAY_CHARACTER)) entryTarget_ = env_->target;
    }
    enterRunState(&function->code, *code, result);
    ++registerCodeRuns;
    // Register code opens no With (the translation refuses one): the with-stack stays empty.
    runRegisterCode(*code);
    if (!sameEntry) entryTarget_ = static_cast<SwfPtr<ASObject>&&>(entryTarget);
    restoreRunState(outer);

    env_->functionRegisterCount = outerRegisterCount;
    if (stack_.size() > stackBefore) stack_.truncate(stackBefore);
    if (env_->localVariables.size() > localsBefore) env_->localVariables.truncate(localsBefore);
    env_->addedLocals = 0;
    env_->popRegisterFrame(frameSize);
    dropRegisterCode(code);
    ScriptCallDepth::leave();
    return true;
}

void Run::callAtSite(const RegisterOp& site, const ASValue& name, int32_t count, ASValue* result) {
    if (const ASValue* found = cachedCallee(site, name)) {
        ASObject* object = found->getObject();
        if (object && !object->constructorValue().isObject() && object->isA(CLASS_FUNCTION)) {
            callFunctionObject(object, name.textOrEmpty(), count, 0, result);
            return;
        }
    }
    callNamed(name.textOrEmpty(), count, 0, result, &site);
}

void Run::callNamed(const SwfString& name, int32_t count, int32_t operands, ASValue* result,
                    const RegisterOp* site) {
    int32_t withIndex = -1;
    ASValue function = env_->getVariable(name, withStack_, &withIndex);
    if (site && withIndex < 0) rememberCallee(*site, name);
    // Most names find a function outside any With, with no constructor of its own to call in
    // its place: it is called at once, as call_function_value calls it, with a null this.
    if (withIndex < 0) {
        ASObject* object = function.getObject();
        if (object && !object->constructorValue().isObject() && object->isA(CLASS_FUNCTION)) {
            callFunctionObject(object, name, count, operands, result);
            return;
        }
    }
    ASValue thisValue;
    SwfPtr<ASObject> restore;
    bool targetChanged = false;
    if (withIndex >= 0) {
        ASObject* holder = withStack_[withIndex].object.get();
        if (asCharacter(holder)) {
            restore = env_->target;
            env_->setTarget(holder);
            targetChanged = true;
        }
    }
    if (ASObject* object = function.getObject()) {
        ASValue constructor;
        if (object->getConstructor(&constructor)) {
            SwfPtr<ASObject> hold(object);
            if (name.equals("super")) {
                thisValue.setObject(object);
                object->setConstructor(constructor);
            }
            function = constructor;
        }
    }
    if (function.isFunction()) {
        if (thisValue.isUndefined()) thisValue.setNull();
        call(result, function, thisValue, count, operands, name.c_str());
    } else {
        swf_log("error in call_function: '%s' is not a function\n", name.c_str());
    }
    if (targetChanged) env_->setTarget(restore.get());
}

void Run::callMethod() {
    need(3);
    const ASValue nameValue(at(0));
    const ASValue objectValue(at(1));
    const int32_t count = boundedCount(integerOf(at(2)), 3);
    const SwfString name = nameValue.isString() ? textOf(nameValue) : emptyText();
    ASValue result;
    ASValue method;
    if (objectValue.getMember(name, &method)) {
        readThroughGetter(&method, objectValue);
        call(&result, method, objectValue, count, 3, name.c_str());
    } else if (!nameValue.isUndefined() && !name.empty()) {
        swf_log("error: can't find method %s\n", name.c_str());
    } else if (objectValue.isFunction()) {
        call(&result, objectValue, objectValue, count, 3, name.c_str());
    } else {
        ASObject* object = objectValue.getObject();
        ASValue constructor;
        if (object && object->getOwnerInstance() && object->getConstructor(&constructor)) {
            SwfPtr<ASObject> hold(object);
            object->setConstructor(constructor);
            call(&result, constructor, objectValue, count, 3, name.c_str());
        } else {
            swf_log("error: call_method can't call constructor 0x%p.%s\n", static_cast<void*>(object), name.c_str());
        }
    }
    drop(3 + count);
    stack_.pushBack(result);
}

bool Run::construct(ASValue* result, const ASValue& constructor, int32_t count, const char* name,
                    bool storeConstructor) {
    ASObject* function = constructor.getObject();
    if (function && function->isA(CLASS_CPP_FUNCTION)) {
        ASValue none;
        none.setNull();
        call(result, constructor, none, count, 0, "new");
    } else if (function && function->isA(CLASS_SCRIPT_FUNCTION)) {
        SwfPtr<ASObject> object(new ASObject(player_));
        if (ASObject* prototype = object->setConstructor(constructor)) prototype->setOwnerInstance(object.get());
        ASValue objectValue;
        objectValue.setObject(object.get());
        ASValue dropped;
        call(&dropped, constructor, objectValue, count, 0, name);
        if (storeConstructor) object->setConstructorValue(constructor);
        result->setObject(object.get());
    } else {
        return false;
    }
    if (ASObject* made = result->getObject()) {
        if (player_) made->setGeneration(player_->getGeneration());
    }
    return true;
}

void Run::newObject() {
    need(2);
    const SwfString name = textOf(at(0));
    const int32_t count = boundedCount(integerOf(at(1)), 2);
    drop(2);
    const ASValue constructor = env_->getVariable(name, withStack_);
    ASValue result;
    if (!construct(&result, constructor, count, name.c_str(), true))
        swf_log("can't create object with unknown class '%s'\n", name.c_str());
    drop(count);
    stack_.pushBack(result);
}

void Run::newMethod() {
    need(3);
    const ASValue nameValue(at(0));
    const ASValue objectValue(at(1));
    const int32_t count = boundedCount(integerOf(at(2)), 3);
    drop(3);
    ASValue constructor;
    if (nameValue.isFunction()) {
        constructor = nameValue;
    } else {
        objectValue.getMember(textOf(nameValue), &constructor);
        readThroughGetter(&constructor, objectValue);
    }
    ASValue result;
    if (!construct(&result, constructor, count, "???", false)) result.setNull();
    drop(count);
    stack_.pushBack(result);
}

void Run::initArray() {
    // The constructor's stack form pops the count and the elements itself.
    need(1);
    boundedCount(integerOf(at(0)), 1);
    ASValue value;
    NativeCallInfo fn;
    fn.result = &value;
    fn.environment = env_;
    fn.argCount = -1;
    fn.firstArgIndex = -1;
    fn.name = "Array";
    as_global_array_ctor(fn);
    if (player_) {
        if (ASObject* made = value.getObject()) made->setGeneration(player_->getGeneration());
    }
    stack_.pushBack(std::move(value));
}

void Run::initObject() {
    need(1);
    int32_t count = integerOf(at(0));
    drop(1);
    if (count < 0) count = 0;
    if (count > stack_.size() / 2) {
        logUnderflow();
        count = stack_.size() / 2;
    }
    SwfPtr<ASObject> object(new ASObject(player_));
    for (int32_t i = 0; i < count; ++i) {
        object->setMember(textOf(at(1)), at(0));
        drop(2);
    }
    ASValue value;
    value.setObject(object.get());
    stack_.pushBack(value);
}

void Run::extends() {
    need(2);
    ASValue superclass(at(0));
    SwfPtr<ASObject> subclass(at(1).getObject());
    drop(2);
    if (!superclass.isFunction() || !subclass || !subclass->isA(CLASS_FUNCTION)) return;
    SwfPtr<ASObject> prototype(new ASObject(player_));
    ASValue superPrototype;
    superclass.getObject()->getMember("prototype", &superPrototype);
    prototype->setPrototype(superPrototype.getObject());
    prototype->setConstructorValue(superclass);
    ASValue value;
    value.setObject(prototype.get());
    subclass->setMember("prototype", value);
}

void Run::startDrag() {
    need(3);
    const ASValue targetValue(at(0));
    const bool lockCenter = at(1).toBool();
    const bool constrained = at(2).toBool();
    float bounds[4] = {0, 0, 1, 1};
    if (constrained) {
        need(7);
        for (int32_t i = 0; i < 4; ++i) bounds[i] = float(at(6 - i).toNumber());
    }
    drop(constrained ? 7 : 3);
    DisplayCharacter* character = asCharacter(env_->findTargetFromValue(targetValue));
    if (!character) {
        SwfString scratch;
        swf_log("error: startDrag of invalid target '%s'.\n", targetValue.toString(scratch).c_str());
        return;
    }
    RootMovie* root = player_ ? player_->getRootMovie() : nullptr;
    if (!root) return;
    DragState state;
    state.character = character;
    state.lockCenter = lockCenter;
    state.constrained = constrained;
    for (int32_t i = 0; i < 4; ++i) state.bounds[i] = bounds[i];
    root->setDragState(state);
}

void Run::cloneSprite() {
    need(3);
    const ASValue source(at(2));
    SwfString scratch;
    const SwfString name = at(1).toString(scratch);
    const int32_t depth = integerOf(at(0));
    drop(3);
    SwfPtr<ASObject> found(asCharacter(source.getObject()));
    if (!found) {
        SwfString pathScratch;
        found = asCharacter(env_->getVariable(source.toString(pathScratch), withStack_).getObject());
    }
    if (DisplayCharacter* character = asCharacter(found.get())) character->duplicate(name, depth);
}

void Run::removeSprite() {
    need(1);
    SwfPtr<ASObject> target(env_->findTargetFromValue(at(0)));
    drop(1);
    DisplayCharacter* character = asCharacter(target.get());
    if (!character) return;
    DisplayCharacter* parent = character->getParent();
    if (parent && parent->isA(CLASS_SPRITE)) parent->removeChild(character);
}

void Run::delete2() {
    need(1);
    const SwfString name = textOf(at(0));
    bool deleted = false;
    if (!env_->getVariable(name, withStack_).isUndefined()) {
        const int32_t local = env_->findLocal(name, true);
        if (local >= 0) {
            env_->localVariables[local].value.setUndefined();
            deleted = true;
        } else if (env_->target && env_->target->getMember(name, nullptr)) {
            env_->setMemberOnTarget(name, ASValue());
            deleted = true;
        }
    }
    at(0).setBool(deleted);
}

void Run::enumerate(ASObject* object) {
    ASValue end;
    end.setNull();
    stack_.pushBack(end);
    if (object) object->enumerate(&stack_);
}

void Run::gotoFrame2(uint8_t flags) {
    need(1);
    const ASValue frame(at(0));
    drop(1);
    DisplayCharacter* target = targetCharacter();
    if (!target) return;
    SwfPtr<ASObject> hold(target);
    bool moved = false;
    double number = swf_nan();
    if (frame.isString()) {
        moved = target->gotoLabel(textOf(frame));
        if (!moved) number = frame.toNumber();
    } else if (frame.isNumber()) {
        number = frame.toNumber();
    }
    // Frame numbers of scripts count from 1, as the goto methods of movie clips take them.
    if (!moved && !std::isnan(number)) {
        const int32_t index = toInt32(number) - 1;
        // The timeline refuses (and stops at) a goto to the frame it stands on; staying on that
        // frame is what was asked, so the play flag still applies and the frame is not run again.
        moved = (index >= 0 && index == target->getCurrentFrame()) || target->gotoFrame(index);
    }
    if (moved) target->setPlayState(flags != 0 ? 0 : 1);
}

void Run::getUrl(const SwfString& url, const ASValue& target) {
    if (std::strncmp(url.c_str(), kFsCommandPrefix, kFsCommandPrefixLength) == 0) {
        SwfString scratch;
        const SwfString argument = target.toString(scratch);
        if (player_) player_->onFSCommand(url.c_str() + kFsCommandPrefixLength, argument.c_str());
        return;
    }
    env_->getURL(url.c_str(), target);
}

void Run::defineFunction(Payload payload, bool function2, int32_t* next) {
    const SwfString name = payload.string();
    const int32_t parameterCount = payload.u16();
    uint8_t registerCount = 0;
    uint16_t flags = 0;
    if (function2) {
        registerCount = payload.u8();
        flags = payload.u16();
    }
    SwfArray<ASFunctionArg> parameters;
    for (int32_t i = 0; i < parameterCount && !payload.atEnd(); ++i) {
        ASFunctionArg parameter;
        if (function2) parameter.reg = payload.u8();
        parameter.name = payload.string();
        parameters.pushBack(static_cast<ASFunctionArg&&>(parameter));
    }
    int32_t bodySize = payload.u16();
    const int32_t bodyStart = *next;
    // A body can end no later than its block.
    if (bodySize > buffer_->size() - bodyStart) bodySize = buffer_->size() - bodyStart;
    *next = bodyStart + bodySize;

    if (!name.empty()) {
        ASValue existing;
        if (env_->getMemberOnTarget(name, &existing)) {
            ASObject* object = existing.getObject();
            if (object && object->isA(CLASS_SCRIPT_FUNCTION)) {
                auto* function = static_cast<ASScriptFunction*>(object);
                if (function->code.sharesBlockWith(*buffer_) && function->startPc == bodyStart) return;
            }
        }
    }
    SwfPtr<ASScriptFunction> function(new ASScriptFunction(player_, *buffer_, bodyStart, withStack_));
    function->target = env_->target.get();
    function->isFunction2 = function2;
    function->registerCount = registerCount;
    function->function2Flags = flags;
    function->args = static_cast<SwfArray<ASFunctionArg>&&>(parameters);
    function->length = bodySize;
    function->decideCallShape();
    ASValue value;
    value.setObject(function.get());
    if (name.empty()) stack_.pushBack(value);
    else env_->setMemberOnTarget(name, value);
}

// --- translation to register code ------------------------------------------------------------

// One value the translation holds back instead of pushing it: a register of the call (read
// where the value is used; a store to the register first copies it aside), a temporary, or a
// constant.
struct HeldValue {
    enum Kind : uint8_t { REGISTER, TEMPORARY, CONSTANT } kind = CONSTANT;
    int16_t slot = 0;
    int32_t constant = 0;
};

class Translator {
public:
    Translator(Run& run, RegisterCode& code) : run_(run), code_(code), registerCount_(code.registerCount) {}

    bool translate();

private:
    struct Record {
        int32_t pc;
        DecodedRecord r;
    };
    static constexpr int32_t kMostTemporaries = 64;

    int16_t newTemporary() {
        if (!free_.empty()) {
            const int16_t slot = free_.back();
            free_.popBack();
            return slot;
        }
        if (used_ >= kMostTemporaries) {
            tooMany_ = true;
            return int16_t(registerCount_);
        }
        return int16_t(registerCount_ + used_++);
    }
    void release(const HeldValue& value) {
        if (value.kind == HeldValue::TEMPORARY) free_.pushBack(value.slot);
    }
    RegisterOp& emit(uint8_t kind, uint8_t code = 0) {
        RegisterOp op;
        op.kind = kind;
        op.code = code;
        op.records = uint16_t(carry_);
        carry_ = 0;
        code_.ops.pushBack(op);
        lastValue_ = -1;
        return code_.ops.back();
    }
    // The operation just emitted wrote the temporary: a StoreRegister after it may write the
    // register instead.
    void producedBy(int16_t temporary) {
        lastValue_ = code_.ops.size() - 1;
        lastTemporary_ = temporary;
    }
    int32_t constant(const ASValue& value) {
        code_.constants.pushBack(value);
        return code_.constants.size() - 1;
    }
    bool isNumber(const HeldValue& value) const {
        return value.kind == HeldValue::CONSTANT && code_.constants[value.constant].isNumber();
    }
    // Every held value onto the stack, the lowest first.
    void flush() {
        for (const HeldValue& value : held_) {
            if (value.kind == HeldValue::CONSTANT) emit(ROP_PUSHK).target = value.constant;
            else emit(ROP_PUSH).a = value.slot;
            release(value);
        }
        held_.resize(0);
    }
    void forget() {
        for (const HeldValue& value : held_) release(value);
        held_.resize(0);
    }
    // At least n values held: the missing ones come off the stack (undefined, logged, when it
    // has none).
    void pull(int32_t n) {
        while (held_.size() < n) {
            HeldValue value;
            value.kind = HeldValue::TEMPORARY;
            value.slot = newTemporary();
            emit(ROP_POPTO).d = value.slot;
            held_.insert(0, value);
        }
    }
    // The register a held value can be read from: a constant is loaded into a temporary.
    int16_t slotOf(HeldValue& value) {
        if (value.kind != HeldValue::CONSTANT) return value.slot;
        const int16_t slot = newTemporary();
        RegisterOp& op = emit(ROP_LOADK);
        op.d = slot;
        op.target = value.constant;
        value.kind = HeldValue::TEMPORARY;
        value.slot = slot;
        return slot;
    }
    // Held reads of the register become copies before it is written.
    void copyAside(int32_t reg) {
        for (HeldValue& value : held_) {
            if (value.kind != HeldValue::REGISTER || value.slot != reg) continue;
            const int16_t slot = newTemporary();
            RegisterOp& op = emit(ROP_MOV);
            op.d = slot;
            op.a = int16_t(reg);
            value.kind = HeldValue::TEMPORARY;
            value.slot = slot;
        }
    }
    bool holdsRegister(int32_t reg, int32_t except) const {
        for (int32_t i = 0; i < held_.size(); ++i) {
            if (i != except && held_[i].kind == HeldValue::REGISTER && held_[i].slot == reg) return true;
        }
        return false;
    }
    void step(const Record& record) {
        flush();
        RegisterOp& op = emit(ROP_STEP, record.r.code);
        op.target = record.pc;
        op.next = record.r.next;
    }
    // A jump's destination: the operation at the offset, or an exit past the range.
    void jumpTo(int32_t opIndex, int32_t pc, bool logsBeyond) {
        Jump jump;
        jump.op = opIndex;
        jump.pc = pc;
        jump.logsBeyond = logsBeyond;
        jumps_.pushBack(jump);
    }
    bool push(const Record& record);
    bool callNamed();
    void binary(uint8_t code);
    void unary(uint8_t code);
    bool isName(const HeldValue& value) const {
        return value.kind == HeldValue::CONSTANT && code_.constants[value.constant].getString();
    }
    bool getMember();
    bool setMember();
    void storeRegister(const Record& record);
    void branch(const Record& record);

    struct Jump {
        int32_t op;
        int32_t pc;
        bool logsBeyond;
    };

    Run& run_;
    RegisterCode& code_;
    int32_t registerCount_;
    SwfArray<HeldValue> held_;
    SwfArray<int16_t> free_;
    SwfArray<Jump> jumps_;
    int32_t used_ = 0;
    bool tooMany_ = false;
    int32_t carry_ = 0;
    int32_t lastValue_ = -1;
    int16_t lastTemporary_ = 0;
    // The operation the latest jump destination maps to.
    int32_t labelOp_ = -1;
};

// CallFunction of a constant name with a constant count of arguments the translation holds:
// one or two arguments stay in registers, and what is held below them stays held (a call changes
// none of the caller's registers); more go onto the stack with everything below them. The result
// is held.
bool Translator::callNamed() {
    const int32_t n = held_.size();
    if (n < 2 || held_[n - 1].kind != HeldValue::CONSTANT || held_[n - 2].kind != HeldValue::CONSTANT) return false;
    const ASValue& name = code_.constants[held_[n - 1].constant];
    const ASValue& count = code_.constants[held_[n - 2].constant];
    if (!name.isString() || !count.isNumber()) return false;
    const double number = count.toNumber();
    if (!(number >= 0 && number <= 255) || number != double(int32_t(number)) || n - 2 < int32_t(number)) return false;
    const int32_t nameConstant = held_[n - 1].constant;
    held_.truncate(n - 2);
    const int32_t args = int32_t(number);
    if (args == 1 || args == 2) {
        // Argument 0 is the value held last.
        HeldValue values[2];
        for (int32_t i = 0; i < args; ++i) values[i] = held_[held_.size() - 1 - i];
        held_.truncate(held_.size() - args);
        // An argument the operation just before made by adding a number to or taking one from a
        // value: the two run as one when they can (ROP_ADDK_ARG).
        if (args == 1 && values[0].kind == HeldValue::TEMPORARY && lastValue_ == code_.ops.size() - 1 &&
            lastTemporary_ == values[0].slot && code_.ops.back().d == values[0].slot) {
            RegisterOp& before = code_.ops.back();
            if (before.kind == ROP_ADDK) before.kind = ROP_ADDK_ARG;
            else if (before.kind == ROP_SUBK) before.kind = ROP_SUBK_ARG;
        }
        int16_t slots[2];
        for (int32_t i = 0; i < args; ++i) slots[i] = slotOf(values[i]);
        // The arguments are read before the result is written (into the callee's frame, or onto
        // the stack): the result may take an argument's temporary.
        for (int32_t i = 0; i < args; ++i) release(values[i]);
        const int16_t d = newTemporary();
        RegisterOp& op = emit(ROP_CALL_ARGS, 0x3D);
        op.target = nameConstant;
        op.next = args;
        op.a = slots[0];
        op.b = slots[args - 1];
        op.d = d;
        HeldValue result;
        result.kind = HeldValue::TEMPORARY;
        result.slot = d;
        held_.pushBack(result);
        return true;
    }
    flush();
    const int16_t d = newTemporary();
    RegisterOp& op = emit(ROP_CALL, 0x3D);
    op.target = nameConstant;
    op.a = int16_t(number);
    op.d = d;
    HeldValue result;
    result.kind = HeldValue::TEMPORARY;
    result.slot = d;
    held_.pushBack(result);
    return true;
}

bool Translator::push(const Record& record) {
    if (record.r.slowPush) return false;
    const DecodedBlock& decoded = run_.buffer_->decoded();
    const SwfArray<const SwfString*>& dictionary = run_.buffer_->dictionary();
    const DecodedPushItem* items = &decoded.items[record.r.operand];
    // Values whose push logs or interns run through the loop's Push.
    for (int32_t i = 0; i < record.r.itemCount; ++i) {
        const DecodedPushItem& item = items[i];
        if (item.kind == DecodedPushItem::LITERAL) return false;
        if (item.kind == DecodedPushItem::REGISTER && item.reg >= registerCount_) return false;
        if (item.kind == DecodedPushItem::DICTIONARY && (!dictionary.inRange(item.index) || !dictionary[item.index]))
            return false;
    }
    for (int32_t i = 0; i < record.r.itemCount; ++i) {
        const DecodedPushItem& item = items[i];
        HeldValue value;
        ASValue v;
        switch (item.kind) {
        case DecodedPushItem::REGISTER:
            value.kind = HeldValue::REGISTER;
            value.slot = item.reg;
            held_.pushBack(value);
            continue;
        case DecodedPushItem::NUMBER: v.setNumber(item.number); break;
        case DecodedPushItem::BOOLEAN: v.setBool(item.number != 0); break;
        case DecodedPushItem::NULL_VALUE: v.setNull(); break;
        case DecodedPushItem::DICTIONARY: v.setStringRef(*dictionary[item.index]); break;
        default: break;
        }
        value.constant = constant(v);
        held_.pushBack(value);
    }
    return true;
}

void Translator::binary(uint8_t code) {
    pull(2);
    HeldValue y = held_.back();
    held_.popBack();
    HeldValue x = held_.back();
    held_.popBack();
    uint8_t kind;
    switch (code) {
    case 0x0A: case 0x47: kind = ROP_ADD; break;
    case 0x0B: kind = ROP_SUB; break;
    case 0x0C: kind = ROP_MUL; break;
    case 0x0D: kind = ROP_DIV; break;
    case 0x3F: kind = ROP_MOD; break;
    case 0x0F: case 0x48: kind = ROP_LT; break;
    case 0x67: kind = ROP_GT; break;
    default: kind = ROP_SLOW2; break;
    }
    const bool immediate = kind != ROP_SLOW2 && isNumber(y);
    // The dividend is the product the operation before made: the two may run as one.
    const bool ofProduct = kind == ROP_MOD && immediate && x.kind == HeldValue::TEMPORARY &&
                           lastValue_ == code_.ops.size() - 1 && lastTemporary_ == x.slot &&
                           code_.ops.back().kind == ROP_MUL && code_.ops.back().d == x.slot;
    const int16_t a = slotOf(x);
    const int16_t b = immediate ? 0 : slotOf(y);
    release(x);
    release(y);
    const int16_t d = newTemporary();
    RegisterOp& op = emit(immediate ? uint8_t(kind + (ROP_ADDK - ROP_ADD)) : kind, code);
    op.d = d;
    op.a = a;
    op.b = b;
    if (immediate) {
        op.k = code_.constants[y.constant].toNumber();
        const double magnitude = std::fabs(op.k);
        if (kind == ROP_MOD && magnitude >= 1 && magnitude <= 4294967295.0 && magnitude == double(uint32_t(magnitude))) {
            // fmod's result takes the dividend's sign whatever the divisor's.
            op.divisor = uint32_t(magnitude);
            op.inverse = 1.0 / magnitude;
            op.kind = ROP_MODK_WHOLE;
            if (ofProduct) {
                // A product's remainder by a whole constant (i * i % 7): one operation, the
                // product in the temporary only when the remainder is not taken at once.
                RegisterOp& multiply = code_.ops[code_.ops.size() - 2];
                multiply.kind = ROP_MUL_MODK;
                multiply.next = multiply.d;
                multiply.d = op.d;
                multiply.k = op.k;
                multiply.divisor = op.divisor;
                multiply.inverse = op.inverse;
                multiply.records = uint16_t(multiply.records + op.records);
                code_.ops.popBack();
            }
        }
    }
    producedBy(d);
    HeldValue result;
    result.kind = HeldValue::TEMPORARY;
    result.slot = d;
    held_.pushBack(result);
}

void Translator::unary(uint8_t code) {
    pull(1);
    HeldValue x = held_.back();
    held_.popBack();
    const int16_t a = slotOf(x);
    release(x);
    const int16_t d = newTemporary();
    RegisterOp& op = emit(code == 0x50 ? ROP_INC : code == 0x51 ? ROP_DEC : code == 0x12 ? ROP_NOT : ROP_SLOW1, code);
    op.d = d;
    op.a = a;
    producedBy(d);
    HeldValue result;
    result.kind = HeldValue::TEMPORARY;
    result.slot = d;
    held_.pushBack(result);
}

// GetMember and SetMember of a constant string name on an object held in a register or a
// temporary (or on the stack, below what is held): one operation each, the result held.
bool Translator::getMember() {
    const int32_t n = held_.size();
    if (n < 1 || !isName(held_[n - 1]) || (n >= 2 && held_[n - 2].kind == HeldValue::CONSTANT)) return false;
    pull(2);
    const HeldValue name = held_.back();
    held_.popBack();
    const HeldValue object = held_.back();
    held_.popBack();
    // Not the object's register or temporary: the read copies from the object's table, which
    // the object's end would free.
    const int16_t d = newTemporary();
    RegisterOp& op = emit(ROP_GETMEMBER, 0x4E);
    op.d = d;
    op.a = object.slot;
    op.target = name.constant;
    release(object);
    HeldValue result;
    result.kind = HeldValue::TEMPORARY;
    result.slot = d;
    held_.pushBack(result);
    return true;
}

bool Translator::setMember() {
    const int32_t n = held_.size();
    if (n < 2 || !isName(held_[n - 2]) || (n >= 3 && held_[n - 3].kind == HeldValue::CONSTANT)) return false;
    pull(3);
    HeldValue value = held_.back();
    held_.popBack();
    const HeldValue name = held_.back();
    held_.popBack();
    const HeldValue object = held_.back();
    held_.popBack();
    const int16_t b = slotOf(value);
    RegisterOp& op = emit(ROP_SETMEMBER, 0x4F);
    op.a = object.slot;
    op.b = b;
    op.target = name.constant;
    release(value);
    release(object);
    return true;
}

void Translator::storeRegister(const Record& record) {
    const int32_t reg = record.r.reg;
    HeldValue& top = held_.back();
    if (top.kind == HeldValue::REGISTER && top.slot == reg) return;
    const int32_t topIndex = held_.size() - 1;
    if (top.kind == HeldValue::TEMPORARY && lastValue_ == code_.ops.size() - 1 && lastTemporary_ == top.slot &&
        !holdsRegister(reg, topIndex)) {
        // The operation that made the value writes the register itself.
        code_.ops.back().d = int16_t(reg);
        release(top);
        top.kind = HeldValue::REGISTER;
        top.slot = int16_t(reg);
        lastValue_ = -1;
        return;
    }
    copyAside(reg);
    HeldValue& value = held_.back();
    if (value.kind == HeldValue::CONSTANT) {
        RegisterOp& op = emit(ROP_LOADK);
        op.d = int16_t(reg);
        op.target = value.constant;
    } else {
        RegisterOp& op = emit(ROP_MOV);
        op.d = int16_t(reg);
        op.a = value.slot;
    }
}

void Translator::branch(const Record& record) {
    pull(1);
    HeldValue condition = held_.back();
    held_.popBack();
    const int32_t target = record.r.next + record.r.operand;
    if (held_.empty() && condition.kind == HeldValue::TEMPORARY && lastValue_ == code_.ops.size() - 1 &&
        lastTemporary_ == condition.slot) {
        RegisterOp& compare = code_.ops.back();
        uint8_t fused = 0;
        switch (compare.kind) {
        case ROP_LT: fused = ROP_LT_JT; break;
        case ROP_GT: fused = ROP_GT_JT; break;
        case ROP_LTK: fused = ROP_LTK_JT; break;
        case ROP_GTK: fused = ROP_GTK_JT; break;
        default: break;
        }
        if (!fused && compare.kind == ROP_NOT && code_.ops.size() >= 2) {
            // Not of a comparison's temporary: the comparison jumps when it is false.
            RegisterOp& before = code_.ops[code_.ops.size() - 2];
            if (before.d == compare.a && before.d >= registerCount_) {
                switch (before.kind) {
                case ROP_LT: fused = ROP_LT_JF; break;
                case ROP_GT: fused = ROP_GT_JF; break;
                case ROP_LTK: fused = ROP_LTK_JF; break;
                case ROP_GTK: fused = ROP_GTK_JF; break;
                default: break;
                }
                if (fused) {
                    before.records = uint16_t(before.records + compare.records);
                    code_.ops.popBack();
                }
            }
        }
        if (fused) {
            RegisterOp& compare = code_.ops.back();
            compare.kind = fused;
            compare.records = uint16_t(compare.records + carry_);
            carry_ = 0;
            release(condition);
            lastValue_ = -1;
            const int32_t last = code_.ops.size() - 1;
            if (fused == ROP_LTK_JT && last >= 1 && labelOp_ != last) {
                // A counter's increment and its test at the bottom of a loop: one operation.
                RegisterOp& increment = code_.ops[last - 1];
                if (increment.kind == ROP_INC && increment.d == compare.a) {
                    increment.kind = ROP_INC_LTK_JT;
                    increment.k = compare.k;
                    increment.b = compare.code;
                    increment.records = uint16_t(increment.records + compare.records);
                    code_.ops.popBack();
                }
            }
            jumpTo(code_.ops.size() - 1, target, true);
            return;
        }
    }
    flush();
    const int16_t slot = slotOf(condition);
    release(condition);
    RegisterOp& op = emit(ROP_JT);
    op.a = slot;
    jumpTo(code_.ops.size() - 1, target, true);
}

bool Translator::translate() {
    Run& run = run_;
    const int32_t start = run.startPc_;
    const int32_t end = run.endPc_;
    // The records of the body one after another, decoded as the loop decodes them.
    SwfArray<Record> records;
    SwfArray<int32_t> opAt;   // per byte of the range: the first operation of the record there
    if (!opAt.resize(end - start)) return false;
    for (int32_t& at : opAt) at = -1;
    SwfArray<uint8_t> isLabel;
    if (!isLabel.resize(end - start)) return false;
    for (uint8_t& label : isLabel) label = 0;
    for (int32_t pc = start; pc < end;) {
        if (pc >= run.buffer_->size()) break;
        DecodedRecord scratch;
        Record record;
        record.pc = pc;
        record.r = *run.record(pc, &scratch);
        records.pushBack(record);
        if (record.r.truncated) break;
        switch (record.r.code) {
        case 0x88: case 0x94: case 0x8E: case 0x9B:
            // A constant pool would change the dictionary the constants came from; a With and
            // the definitions move the run in ways the translation does not follow.
            return false;
        default:
            break;
        }
        pc = record.r.next;
    }
    for (const Record& record : records) {
        if (record.r.truncated || (record.r.code != 0x99 && record.r.code != 0x9D)) continue;
        const int32_t target = record.r.next + record.r.operand;
        if (target >= start && target < end) isLabel[target - start] = 1;
    }
    for (const Record& record : records) {
        if (isLabel[record.pc - start]) isLabel[record.pc - start] = 2;
    }
    for (uint8_t label : isLabel) {
        // A jump into a record reads its bytes another way: the loop runs such a body.
        if (label == 1) return false;
    }

    for (const Record& record : records) {
        const DecodedRecord& r = record.r;
        if (isLabel[record.pc - start]) {
            flush();
            if (carry_ > 0) emit(ROP_NOP);
            lastValue_ = -1;
            labelOp_ = code_.ops.size();
        }
        opAt[record.pc - start] = code_.ops.size();
        ++carry_;
        if (r.truncated) {
            flush();
            emit(ROP_EXIT);
            break;
        }
        switch (r.code) {
        case 0x00:
            forget();
            emit(ROP_END);
            break;
        case 0x96:
            if (!push(record)) step(record);
            break;
        case 0x87:
            if (held_.empty() || r.reg >= registerCount_) step(record);
            else storeRegister(record);
            break;
        case 0x17:
            if (held_.empty()) {
                step(record);
            } else {
                release(held_.back());
                held_.popBack();
            }
            break;
        case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x10: case 0x11: case 0x13:
        case 0x29: case 0x3F: case 0x47: case 0x48: case 0x49: case 0x60: case 0x61: case 0x62: case 0x63:
        case 0x64: case 0x65: case 0x66: case 0x67: case 0x68:
            binary(r.code);
            break;
        case 0x12: case 0x18: case 0x4A: case 0x50: case 0x51:
            unary(r.code);
            break;
        case 0x4E:
            if (!getMember()) step(record);
            break;
        case 0x4F:
            if (!setMember()) step(record);
            break;
        case 0x99:
            flush();
            emit(ROP_JMP);
            jumpTo(code_.ops.size() - 1, r.next + r.operand, false);
            break;
        case 0x9D:
            branch(record);
            break;
        case 0x3D:
            if (!callNamed()) step(record);
            break;
        case 0x4C:   // PushDuplicate
            if (held_.empty()) {
                step(record);
            } else if (held_.back().kind == HeldValue::TEMPORARY) {
                // A temporary is one held value's alone: the copy gets its own.
                HeldValue copy;
                copy.kind = HeldValue::TEMPORARY;
                copy.slot = newTemporary();
                RegisterOp& op = emit(ROP_MOV);
                op.d = copy.slot;
                op.a = held_.back().slot;
                held_.pushBack(copy);
            } else {
                const HeldValue copy = held_.back();
                held_.pushBack(copy);
            }
            break;
        case 0x4D:   // StackSwap
            if (held_.size() < 2) {
                step(record);
            } else {
                const HeldValue top = held_.back();
                held_.back() = held_[held_.size() - 2];
                held_[held_.size() - 2] = top;
            }
            break;
        case 0x3E:
            if (held_.empty()) {
                step(record);
            } else {
                HeldValue value = held_.back();
                held_.popBack();
                const int16_t slot = slotOf(value);
                emit(ROP_RET).a = slot;
                release(value);
                forget();
            }
            break;
        default:
            step(record);
            break;
        }
    }
    flush();
    emit(ROP_EXIT);
    const int32_t exitOp = code_.ops.size() - 1;
    for (const Jump& jump : jumps_) {
        int32_t to;
        if (jump.pc >= start && jump.pc < end) {
            to = opAt[jump.pc - start];
        } else if (jump.logsBeyond && jump.pc > end) {
            RegisterOp& out = emit(ROP_BRANCH_OUT);
            out.target = jump.pc;
            to = code_.ops.size() - 1;
        } else {
            to = exitOp;
        }
        if (to < 0) return false;
        code_.ops[jump.op].target = to;
    }
    uint32_t recordsBefore = 0;
    for (RegisterOp& op : code_.ops) {
        op.recordsBefore = recordsBefore;
        recordsBefore += op.records;
        op.recordsThrough = recordsBefore;
        op.dOffset = -int32_t(op.d) * int32_t(sizeof(ASValue));
        op.aOffset = -int32_t(op.a) * int32_t(sizeof(ASValue));
        op.bOffset = -int32_t(op.b) * int32_t(sizeof(ASValue));
        if (op.kind == ROP_MUL_MODK) op.target = -op.next * int32_t(sizeof(ASValue));
    }
    // The operations stay where they are from here on.
    for (const Jump& jump : jumps_) {
        RegisterOp& op = code_.ops[jump.op];
        op.jump = &code_.ops[op.target];
        op.jumpRecords = int32_t(op.recordsThrough - op.jump->recordsBefore);
    }
    code_.temporaries = used_;
    code_.firstWritten = ActionBuffer::registerFrameSize(registerCount_, &code_);
    for (const RegisterOp& op : code_.ops) {
        int32_t written;
        switch (op.kind) {
        // The ones that write no register.
        case ROP_PUSH: case ROP_PUSHK: case ROP_JMP: case ROP_JT: case ROP_LT_JT: case ROP_GT_JT: case ROP_LTK_JT:
        case ROP_GTK_JT: case ROP_LT_JF: case ROP_GT_JF: case ROP_LTK_JF: case ROP_GTK_JF: case ROP_RET: case ROP_EXIT:
        case ROP_END: case ROP_BRANCH_OUT: case ROP_NOP: case ROP_SETMEMBER:
            continue;
        // A step may store into any register.
        case ROP_STEP: written = 0; break;
        // The product goes through its temporary when the remainder is not taken at once.
        case ROP_MUL_MODK: written = op.d < op.next ? op.d : op.next; break;
        default: written = op.d; break;
        }
        if (written < code_.firstWritten) code_.firstWritten = written;
    }
    code_.readsRunState = false;
    bool pushes = false;
    for (const RegisterOp& op : code_.ops) {
        if (op.kind == ROP_STEP || op.kind == ROP_BRANCH_OUT || op.kind == ROP_POPTO) code_.readsRunState = true;
        if (op.kind == ROP_PUSH || op.kind == ROP_PUSHK) pushes = true;
    }
    code_.bare = !code_.readsRunState && !pushes;
    return !tooMany_ && code_.ops.size() < 0x7FFF;
}

bool Run::slowCondition(const RegisterOp& op) {
    ASValue* top = frameTop();
    stack_.pushBack(top[-op.a]);
    if (op.kind == ROP_LTK_JT || op.kind == ROP_GTK_JT || op.kind == ROP_LTK_JF || op.kind == ROP_GTK_JF)
        stack_.emplaceBack(op.k);
    else stack_.pushBack(top[-op.b]);
    simpleAction(op.code);
    const bool taken = stack_.back().toBool();
    drop(1);
    effectsMayHaveRun();
    return taken;
}

void Run::slowOperator(const RegisterOp& op) {
    ASValue* top = frameTop();
    stack_.pushBack(top[-op.a]);
    if ((op.kind >= ROP_ADDK && op.kind <= ROP_GTK) || op.kind == ROP_MODK_WHOLE || op.kind == ROP_ADDK_ARG ||
        op.kind == ROP_SUBK_ARG)
        stack_.emplaceBack(op.k);
    else if (op.kind != ROP_INC && op.kind != ROP_DEC && op.kind != ROP_SLOW1) stack_.pushBack(top[-op.b]);
    simpleAction(op.code);
    // What the action called may have moved the registers.
    frameTop()[-op.d] = static_cast<ASValue&&>(stack_.back());
    drop(1);
    effectsMayHaveRun();
}

void Run::mulModkApart(const RegisterOp& op) {
    RegisterOp multiply = op;
    multiply.kind = ROP_MUL;
    multiply.code = 0x0C;
    multiply.d = int16_t(op.next);
    ASValue* top = frameTop();
    const ASValue& x = top[-multiply.a];
    const ASValue& y = top[-multiply.b];
    if (x.type() <= ASValue::NUMBER && y.type() <= ASValue::NUMBER)
        top[-multiply.d].setNumber(x.plainNumber() * y.plainNumber());
    else slowOperator(multiply);
    RegisterOp remainder = op;
    remainder.kind = ROP_MODK_WHOLE;
    remainder.code = 0x3F;
    remainder.a = multiply.d;
    top = frameTop();
    const ASValue& product = top[-remainder.a];
    double r;
    if (product.type() > ASValue::NUMBER) slowOperator(remainder);
    else if (wholeRemainder(product.toNumber(), remainder.divisor, remainder.inverse, &r))
        top[-remainder.d].setNumber(r);
    else top[-remainder.d].setNumber(modulo(product.toNumber(), remainder.k));
}

void Run::slowMemberRead(const RegisterOp& op, const ASValue* constants) {
    stack_.pushBack(frameTop()[-op.a]);
    stack_.pushBack(constants[op.target]);
    getMember();
    // A getter or __resolve that ran may have moved the registers.
    frameTop()[-op.d] = static_cast<ASValue&&>(stack_.back());
    drop(1);
    rememberMember(op, constants, false);
    effectsMayHaveRun();
}

void Run::slowMemberWrite(const RegisterOp& op, const ASValue* constants) {
    stack_.pushBack(frameTop()[-op.a]);
    stack_.pushBack(constants[op.target]);
    stack_.pushBack(frameTop()[-op.b]);
    setMember();
    rememberMember(op, constants, true);
    effectsMayHaveRun();
}

void Run::rememberMember(const RegisterOp& op, const ASValue* constants, bool write) {
    ASObject* object = frameTop()[-op.a].getObject();
    const SwfString* name = constants[op.target].getString();
    if (!object || !name) return;
    ASValue* member = write ? object->plainMemberForWrite(*name) : object->plainMemberForRead(*name);
    if (!member) return;
    op.member = member;
    op.epoch = swf_name_epoch();
    op.stamp = object->takeLayoutStamp();
}

// A call running in the loop of its caller's run (see runRegisterCode): where the caller goes on,
// and what the call changed in the run and the environment, to be put back at its end. A call's
// entry lies at the nesting depth it was made at, which no other call takes before it ends.
struct InlineCall {
    InlineCall* outer;
    // The caller's call operation and its constants.
    const RegisterOp* site;
    const ASValue* constants;
    // Held for the call.
    ASScriptFunction* function;
    RegisterCode* code;
    // The callee's frame: its size and its first registers that stay undefined.
    int32_t frameSize;
    int32_t frameBytes;
    int32_t untouched;
    // The caller's register for the result, as a byte offset from the callee's top register.
    int32_t resultOffset;
    // The caller's arguments on the stack (taken off after the call).
    int32_t stackArguments;
    // For code that is not bare: the stack's and the locals' sizes before the call's body and
    // the caller's register count.
    int32_t stackBefore;
    int32_t localsBefore;
    int32_t outerRegisterCount;
    // For code that reads it: the caller's run state.
    Run::RunState outerState;
};
thread_local InlineCall inlineCalls[ScriptCallDepth::kDeepest];

void Run::runRegisterCode(const RegisterCode& code) {
    static const void* const kHandlers[ROP_KINDS] = {
        &&mov, &&loadk, &&push, &&pushk, &&popto,
        &&add, &&sub, &&mul, &&div, &&mod, &&lt, &&gt,
        &&addk, &&subk, &&mulk, &&divk, &&modk, &&ltk, &&gtk,
        &&inc, &&dec, &&slow, &&slow,
        &&jmp, &&jt, &&lt_jt, &&gt_jt, &&ltk_jt, &&gtk_jt,
        &&step, &&ret, &&exit, &&end, &&branch_out, &&nop, &&call_named,
        &&not_, &&lt_jf, &&gt_jf, &&ltk_jf, &&gtk_jf, &&inc_ltk_jt,
        &&get_member, &&set_member, &&modk_whole, &&mul_modk, &&call_args,
        &&addk_arg, &&subk_arg,
    };
    code.thread(kHandlers);
    // Whatever ran before this run, the call sites' memories of their callees are not taken
    // on trust.
    effectsMayHaveRun();
    const ASValue* constants = code.constants.data();
    const RegisterOp* op = code.ops.data();
    ASValue* top = frameTop();
    // The records run, less the recordsBefore of the operation the latest jump landed on: each
    // jump adds its own jumpRecords, and the end the recordsThrough of the last operation. The
    // calls that run in this loop (below) add theirs the same way.
    uint64_t counted = 0;
    // A call by name of a function that needs no more than its registers, whose code is translated
    // and which runs in this environment from this run's entry target, runs in this loop: its
    // frame is taken, its arguments go straight into their registers, the run's state becomes that
    // of a run of its own (saved in an InlineCall), and the loop goes on at its first operation.
    // Its end puts the caller's state back, takes the frame down as its own run's caller would,
    // and the loop goes on after the call with the result in the call's register. So a call costs
    // no C++ call and no run of its own. inlineCall is the innermost such call (null: none); the
    // callee, its frame and the caller's arguments on the stack pass from the call operation to
    // the entry (the site holds the code and the frame's size).
    InlineCall* inlineCall = nullptr;
    ASScriptFunction* callee = nullptr;
    ASValue* frame = nullptr;
    int32_t stackArguments = 0;
#define R_AT(x) (*reinterpret_cast<ASValue*>(reinterpret_cast<char*>(top) + op->x##Offset))
#define R_COUNT() (counted += op->recordsThrough)
#define R_NEXT() \
    do { \
        ++op; \
        goto *op->handler; \
    } while (0)
#define R_JUMP(to) \
    do { \
        counted += uint64_t(int64_t(op->jumpRecords)); \
        op = (to); \
        goto *op->handler; \
    } while (0)
// The end of the code, its records counted: back to the caller's operation after a call that
// runs in this loop, else the end of the run.
#define R_FINISH() \
    do { \
        R_COUNT(); \
        if (inlineCall) goto leave_call; \
        actionsRun += counted; \
        return; \
    } while (0)
#define R_NUMBERS(x, y) ((x).type() <= ASValue::NUMBER && (y).type() <= ASValue::NUMBER)
// Two numbers (or one, with `immediate`): the common case, read without plainNumber's tests.
#define R_BOTH_NUMBERS(x, y, immediate) \
    ((x).type() == ASValue::NUMBER && (immediate || (y).type() == ASValue::NUMBER))
// An arithmetic or comparison operation: `set` stores its result (setNumber or setBool); with
// `immediate` the second operand is the operation's constant (a compile-time choice, folded).
// Numbers take the first test alone; undefined and booleans among them the second.
#define R_BINARY(label, set, expression, immediate) \
    label: { \
        const ASValue& x = R_AT(a); \
        const ASValue& y = R_AT(b); \
        if (__builtin_expect(R_BOTH_NUMBERS(x, y, immediate), 1)) { \
            const double b = immediate ? op->k : y.toNumber(); \
            const double a = x.toNumber(); \
            R_AT(d).set(expression); \
            R_NEXT(); \
        } \
        if (x.type() <= ASValue::NUMBER && (immediate || y.type() <= ASValue::NUMBER)) { \
            const double b = immediate ? op->k : y.plainNumber(); \
            const double a = x.plainNumber(); \
            R_AT(d).set(expression); \
            R_NEXT(); \
        } \
        slowOperator(*op); \
        top = frameTop(); \
        R_NEXT(); \
    }
#define R_BRANCH(label, expression, immediate, when) \
    label: { \
        const ASValue& x = R_AT(a); \
        const ASValue& y = R_AT(b); \
        bool taken; \
        if (__builtin_expect(R_BOTH_NUMBERS(x, y, immediate), 1)) { \
            const double a = x.toNumber(); \
            const double b = immediate ? op->k : y.toNumber(); \
            taken = expression; \
        } else if (x.type() <= ASValue::NUMBER && (immediate || y.type() <= ASValue::NUMBER)) { \
            const double a = x.plainNumber(); \
            const double b = immediate ? op->k : y.plainNumber(); \
            taken = expression; \
        } else { \
            taken = slowCondition(*op); \
            top = frameTop(); \
        } \
        if (taken == when) R_JUMP(op->jump); \
        R_NEXT(); \
    }

    goto *op->handler;

mov:
    R_AT(d) = R_AT(a);
    R_NEXT();
loadk:
    R_AT(d) = constants[op->target];
    R_NEXT();
push:
    stack_.pushBack(R_AT(a));
    R_NEXT();
pushk:
    stack_.pushBack(constants[op->target]);
    R_NEXT();
popto:
    if (stack_.empty()) {
        logUnderflow();
        R_AT(d).setUndefined();
    } else {
        R_AT(d) = static_cast<ASValue&&>(stack_.back());
        drop(1);
    }
    R_NEXT();
    R_BINARY(add, setNumber, a + b, false)
    R_BINARY(sub, setNumber, a - b, false)
    R_BINARY(mul, setNumber, a * b, false)
    R_BINARY(div, setNumber, a / b, false)
mod: {
    const ASValue& x = R_AT(a);
    const ASValue& y = R_AT(b);
    if (__builtin_expect(R_NUMBERS(x, y), 1)) {
        const double b = y.toNumber();
        if (b != 0) R_AT(d).setNumber(modulo(x.toNumber(), b));
        else R_AT(d).setUndefined();
        R_NEXT();
    }
    slowOperator(*op);
    top = frameTop();
    R_NEXT();
}
    R_BINARY(lt, setBool, a < b, false)
    R_BINARY(gt, setBool, a > b, false)
    R_BINARY(addk, setNumber, a + b, true)
    R_BINARY(subk, setNumber, a - b, true)
    R_BINARY(mulk, setNumber, a * b, true)
    R_BINARY(divk, setNumber, a / b, true)
modk: {
    const ASValue& x = R_AT(a);
    if (__builtin_expect(x.type() <= ASValue::NUMBER, 1)) {
        double r;
        if (op->divisor && wholeRemainder(x.toNumber(), op->divisor, op->inverse, &r)) {
            R_AT(d).setNumber(r);
            R_NEXT();
        }
        if (op->k != 0) R_AT(d).setNumber(modulo(x.toNumber(), op->k));
        else R_AT(d).setUndefined();
        R_NEXT();
    }
    slowOperator(*op);
    top = frameTop();
    R_NEXT();
}
// MODK by a whole divisor: the usual dividend here, every other one as MODK takes it.
modk_whole: {
    const ASValue& x = R_AT(a);
    double r;
    if (__builtin_expect(x.type() == ASValue::NUMBER, 1) &&
        __builtin_expect(positiveWholeRemainder(x.toNumber(), op->divisor, op->inverse, &r), 1)) {
        R_AT(d).setNumber(r);
        R_NEXT();
    }
    goto modk;
}
// MUL and MODK_WHOLE on its product. Two numbers whose product takes the common remainder leave
// the temporary as it was (a plain value, which holds nothing); every other case runs the two
// operations as they run apart.
mul_modk: {
    const ASValue& x = R_AT(a);
    const ASValue& y = R_AT(b);
    const ASValue* const temporary =
        reinterpret_cast<const ASValue*>(reinterpret_cast<const char*>(top) + op->target);
    if (__builtin_expect(R_BOTH_NUMBERS(x, y, false) && temporary->type() <= ASValue::NUMBER, 1)) {
        double r;
        if (__builtin_expect(positiveWholeRemainder(x.toNumber() * y.toNumber(), op->divisor, op->inverse, &r), 1)) {
            R_AT(d).setNumber(r);
            R_NEXT();
        }
    }
    mulModkApart(*op);
    top = frameTop();
    R_NEXT();
}
    R_BINARY(ltk, setBool, a < b, true)
    R_BINARY(gtk, setBool, a > b, true)
inc:
    if (__builtin_expect(R_AT(a).type() <= ASValue::NUMBER, 1)) {
        R_AT(d).setNumber(R_AT(a).toNumber() + 1);
        R_NEXT();
    }
    slowOperator(*op);
    top = frameTop();
    R_NEXT();
dec:
    if (__builtin_expect(R_AT(a).type() <= ASValue::NUMBER, 1)) {
        R_AT(d).setNumber(R_AT(a).toNumber() - 1);
        R_NEXT();
    }
    slowOperator(*op);
    top = frameTop();
    R_NEXT();
inc_ltk_jt: {
    const ASValue& x = R_AT(a);
    if (__builtin_expect(x.type() <= ASValue::NUMBER, 1)) {
        const double value = (__builtin_expect(x.type() == ASValue::NUMBER, 1) ? x.toNumber() : x.plainNumber()) + 1;
        R_AT(d).setNumber(value);
        if (value < op->k) R_JUMP(op->jump);
        R_NEXT();
    }
    RegisterOp increment = *op;
    increment.kind = ROP_INC;
    slowOperator(increment);
    RegisterOp compare = *op;
    compare.kind = ROP_LTK_JT;
    compare.code = uint8_t(op->b);
    compare.a = op->d;
    const bool taken = slowCondition(compare);
    top = frameTop();
    if (taken) R_JUMP(op->jump);
    R_NEXT();
}
slow:
    slowOperator(*op);
    top = frameTop();
    R_NEXT();
// A member where the operation found it last: the object still shows the stamp taken then,
// the member holds a value rather than an accessor, a read finds no standard member of the name
// (the epoch of names stands), and a write meets no read-only flag.
get_member: {
    const ASValue& object = R_AT(a);
    if (__builtin_expect(object.type() == ASValue::OBJECT, 1)) {
        const ASObject* o = object.getObject();
        if (__builtin_expect(o && o->layoutStamp() == op->stamp && op->epoch == swf_name_epoch(), 1)) {
            const ASValue& member = *op->member;
            if (__builtin_expect(member.type() != ASValue::PROPERTY, 1)) {
                ASValue& out = R_AT(d);
                if (!out.assignPlain(member)) out = member;
                R_NEXT();
            }
        }
    }
    slowMemberRead(*op, constants);
    top = frameTop();
    R_NEXT();
}
set_member: {
    const ASValue& object = R_AT(a);
    if (__builtin_expect(object.type() == ASValue::OBJECT, 1)) {
        const ASObject* o = object.getObject();
        if (__builtin_expect(o && o->layoutStamp() == op->stamp, 1)) {
            ASValue& member = *op->member;
            if (__builtin_expect(member.type() != ASValue::PROPERTY && !(member.flags() & ASValue::READ_ONLY), 1)) {
                const ASValue& value = R_AT(b);
                if (!member.assignPlain(value)) member = value;
                R_NEXT();
            }
        }
    }
    slowMemberWrite(*op, constants);
    top = frameTop();
    R_NEXT();
}
jmp:
    R_JUMP(op->jump);
jt: {
    const ASValue& x = R_AT(a);
    // An accessor's getter runs.
    if (x.isProperty()) effectsMayHaveRun();
    const bool taken = x.toBool();
    top = frameTop();
    if (taken) R_JUMP(op->jump);
    R_NEXT();
}
    R_BRANCH(lt_jt, a < b, false, true)
    R_BRANCH(gt_jt, a > b, false, true)
    R_BRANCH(ltk_jt, a < b, true, true)
    R_BRANCH(gtk_jt, a > b, true, true)
    R_BRANCH(lt_jf, a < b, false, false)
    R_BRANCH(gt_jf, a > b, false, false)
    R_BRANCH(ltk_jf, a < b, true, false)
    R_BRANCH(gtk_jf, a > b, true, false)
step: {
    int32_t next = op->next;
    const bool goesOn = step(op->code, op->target, op->next, &next);
    effectsMayHaveRun();
    top = frameTop();
    if (goesOn) R_NEXT();
    restoreTarget();
    R_FINISH();
}
ret:
    if (inlineCall) {
        // Into the caller's register for the call, in its frame right below this one.
        ASValue& out = *reinterpret_cast<ASValue*>(reinterpret_cast<char*>(top) + inlineCall->resultOffset);
        if (!out.assignPlain(R_AT(a))) out = R_AT(a);
        restoreTarget();
        R_COUNT();
        goto leave_returned;
    }
    if (retval_ && !retval_->assignPlain(R_AT(a))) *retval_ = R_AT(a);
    restoreTarget();
    R_FINISH();
branch_out:
    swf_log("branch to offset %d -- this section only runs to %d\n", op->target, endPc_);
exit:
    restoreTarget();
    R_FINISH();
end:
    R_FINISH();
nop:
    R_NEXT();
not_: {
    if (R_AT(a).isProperty()) effectsMayHaveRun();
    const bool value = R_AT(a).toBool();
    top = frameTop();
    R_AT(d).setBool(!value);
    R_NEXT();
}
call_named: {
    const int32_t count = boundedCount(op->a, 0);
    callee = siteCallee(*op, constants, kHandlers);
    if (entersInPlace(*op, callee, top, &frame)) {
        // Argument 0 lies on top; the arguments stay on the stack until the call ends, as the
        // general way has them. Every parameter's register lies within the frame
        // (decideCallShape made sure).
        const int32_t given = callee->args.size() < count ? callee->args.size() : count;
        const ASFunctionArg* const parameters = callee->args.data();
        const ASValue* const first = stack_.data() + stack_.size() - 1;
        for (int32_t i = 0; i < given; ++i) {
            ASValue& parameter = frame[-parameters[i].reg];
            if (!parameter.assignPlain(first[-i])) parameter = first[-i];
        }
        stackArguments = count;
        goto enter_call;
    }
    const ASValue& name = constants[op->target];
    ASValue result;
    if (!callInPlace(*op, name, count, &result)) callAtSite(*op, name, count, &result);
    effectsMayHaveRun();
    // The arguments, mostly one: taken off the top one by one, as drop would, without its loop.
    for (int32_t i = 0; i < count; ++i) stack_.popBack();
    top = frameTop();
    // Mostly a number into a temporary that held one: copied in place, with nothing to let go.
    ASValue& out = R_AT(d);
    if (!out.assignPlain(result)) out = static_cast<ASValue&&>(result);
    R_NEXT();
}
call_args: {
    callee = siteCallee(*op, constants, kHandlers);
    if (entersInPlace(*op, callee, top, &frame)) {
        // The arguments from the caller's registers (its frame lies below the new one) straight
        // into their parameters', in their order: two parameters may share a register.
        char* const bytes = reinterpret_cast<char*>(frame);
        if (op->firstParameter != RegisterOp::kNoParameter) {
            const ASValue& argument = *reinterpret_cast<const ASValue*>(bytes + op->firstArgument);
            ASValue& parameter = *reinterpret_cast<ASValue*>(bytes + op->firstParameter);
            // The frame is new: the parameter's register holds nothing.
            if (!parameter.assignPlainOverPlain(argument)) parameter = argument;
            if (op->secondParameter != RegisterOp::kNoParameter) {
                const ASValue& second = *reinterpret_cast<const ASValue*>(bytes + op->secondArgument);
                ASValue& next = *reinterpret_cast<ASValue*>(bytes + op->secondParameter);
                if (!next.assignPlain(second)) next = second;
            }
        }
        stackArguments = 0;
        goto enter_call;
    }
    goto call_args_general;
}
// ADDK_ARG, SUBK_ARG: the number into the temporary as ADDK and SUBK write it, and the call's
// argument taken from here instead of read back from the temporary; the call's general ways
// read the temporary. Every other operand takes ADDK's or SUBK's own ways, then the call's.
#define R_ARGUMENT(label, operation, expression) \
    label: { \
        const ASValue& x = R_AT(a); \
        ASValue& temporary = R_AT(d); \
        if (__builtin_expect(x.type() == ASValue::NUMBER && temporary.type() <= ASValue::NUMBER, 1)) { \
            const double a = x.toNumber(); \
            const double b = op->k; \
            const double value = expression; \
            temporary.setNumber(value); \
            const uint8_t flags = temporary.flags(); \
            ++op; \
            callee = siteCallee(*op, constants, kHandlers); \
            if (entersInPlace(*op, callee, top, &frame)) { \
                if (op->firstParameter != RegisterOp::kNoParameter) { \
                    /* The frame is new: the parameter's register holds nothing. */ \
                    ASValue& parameter = *reinterpret_cast<ASValue*>(reinterpret_cast<char*>(frame) + op->firstParameter); \
                    parameter.setNumber(value); \
                    parameter.setFlags(flags); \
                } \
                stackArguments = 0; \
                goto enter_call; \
            } \
            goto call_args_general; \
        } \
        goto operation; \
    }
    R_ARGUMENT(addk_arg, addk, a + b)
    R_ARGUMENT(subk_arg, subk, a - b)
#undef R_ARGUMENT
call_args_general: {
    const int32_t count = op->next;
    const ASValue& name = constants[op->target];
    ASValue result;
    if (!callInPlace(*op, name, count, &result, op)) {
        // As the pushes and the call the operation stands for.
        if (count == 2) stack_.pushBack(R_AT(b));
        stack_.pushBack(R_AT(a));
        callAtSite(*op, name, count, &result);
        for (int32_t i = 0; i < count; ++i) stack_.popBack();
    }
    effectsMayHaveRun();
    top = frameTop();
    ASValue& out = R_AT(d);
    if (!out.assignPlain(result)) out = static_cast<ASValue&&>(result);
    R_NEXT();
}
// A call that runs in this loop (see above): its frame is taken at `frame` and its arguments are
// in place.
enter_call: {
    RegisterCode* const code = op->calleeCode;
    // Slots of calls in this loop follow one another: any other call made meanwhile has ended.
    InlineCall* const call = inlineCall ? inlineCall + 1 : &inlineCalls[ScriptCallDepth::depth];
    call->outer = inlineCall;
    call->site = op;
    call->constants = constants;
    call->function = callee;
    call->code = code;
    call->frameSize = op->calleeFrame;
    call->frameBytes = op->calleeFrameBytes;
    call->untouched = op->calleeUntouched;
    call->resultOffset = op->calleeResult;
    call->stackArguments = stackArguments;
    inlineCall = call;
    // The call may overwrite the variable that held the function.
    callee->addRef();
    ++code->refs;
    ++ScriptCallDepth::depth;
    if (__builtin_expect(!code->bare, 0)) {
        ASEnvironment* const env = env_;
        // No local in any frame (cachedCallee made sure): none to keep out of the callee's.
        call->stackBefore = stack_.size();
        call->localsBefore = env->localVariables.size();
        call->outerRegisterCount = env->functionRegisterCount;
        env->functionRegisterCount = callee->registerCount;
        // The state a run of its own starts with, as far as the code reads it (its Return hands
        // its value straight to the caller's register); the entry target stays (the caller's
        // target is its entry target). Register code opens no With: the with-stack stays empty.
        if (code->readsRunState) {
            call->outerState = runState();
            enterRunState(&callee->code, *code, &inlineResult_);
        }
    }
    ++registerCodeRuns;
    // The site set the code's handlers when it took the callee (rememberInPlaceCallee).
    constants = code->constants.data();
    op = code->ops.data();
    top = frame;
    goto *op->handler;
}
// The end of such a call, its records counted and its target put back as its own run ends:
// what its caller does after a run of its own. After a Return the result is in the caller's
// register already (resultInPlace), else in inlineResult_. The caller's frame lies right below:
// its top is known without reading the registers back, unless what the end lets go of has moved
// them.
#define R_LEAVE(resultInPlace) \
    do { \
        InlineCall* const call = inlineCall; \
        RegisterCode* const code = call->code; \
        ASEnvironment* const env = env_; \
        inlineCall = call->outer; \
        if (__builtin_expect(!code->bare, 0)) { \
            if (code->readsRunState) restoreRunState(call->outerState); \
            env->functionRegisterCount = call->outerRegisterCount; \
            if (stack_.size() > call->stackBefore) stack_.truncate(call->stackBefore); \
            if (env->localVariables.size() > call->localsBefore) env->localVariables.truncate(call->localsBefore); \
            env->addedLocals = 0; \
        } \
        ASValue* const registers = env->localRegisters.data(); \
        ASValue* const callerTop = reinterpret_cast<ASValue*>(reinterpret_cast<char*>(top) - call->frameBytes); \
        env->clearRegisterFrame(call->frameSize, call->untouched); \
        env->registersInUse -= call->frameSize; \
        dropRegisterCode(code); \
        ScriptCallDepth::leave(); \
        op = call->site; \
        constants = call->constants; \
        const int32_t arguments = call->stackArguments; \
        call->function->dropRef(); \
        for (int32_t i = 0; i < arguments; ++i) stack_.popBack(); \
        if (__builtin_expect(env->localRegisters.data() == registers, 1)) top = callerTop; \
        else top = frameTop(); \
        if (!(resultInPlace)) { \
            ASValue& out = R_AT(d); \
            if (out.assignPlain(inlineResult_)) inlineResult_.clearPlain(); \
            else out = static_cast<ASValue&&>(inlineResult_); \
        } \
        R_NEXT(); \
    } while (0)
leave_call:
    R_LEAVE(false);
leave_returned:
    R_LEAVE(true);
#undef R_LEAVE
#undef R_FINISH
#undef R_NEXT
#undef R_AT
#undef R_COUNT
#undef R_JUMP
#undef R_NUMBERS
#undef R_BOTH_NUMBERS
#undef R_BINARY
#undef R_BRANCH
}

} // namespace

void ActionBuffer::executeRange(ASEnvironment* environment, int32_t startPc, int32_t execBytes, ASValue* retval,
                                const WithStack& withStack, bool isFunction2) {
    if (!environment) return;
    if (execBytes < 1) {
        environment->setTarget(environment->getCurrentCharacter());
        return;
    }
    // The block stays alive while the range runs, whatever the script does to the definitions
    // that hold it.
    const ActionBuffer keepBlock(*this);
    Run run(this, environment, startPc, startPc + execBytes, retval, withStack, isFunction2);
    run.run();
}

RegisterCode* ActionBuffer::holdRegisterCode(ASEnvironment* environment, int32_t startPc, int32_t execBytes,
                                             int32_t registerCount) {
    if (!registerCodeEnabled || !environment || execBytes < 1) return nullptr;
    SwfArray<RegisterCode*>& list = decoded().registerCode;
    RegisterCode* code = nullptr;
    for (RegisterCode* entry : list) {
        if (entry->startPc == startPc && entry->execBytes == execBytes && entry->registerCount == registerCount) {
            code = entry;
            break;
        }
    }
    if (!code) {
        code = new RegisterCode;
        code->startPc = startPc;
        code->execBytes = execBytes;
        code->registerCount = registerCount;
        if (!list.pushBack(code)) {
            delete code;
            return nullptr;
        }
    }
    if (code->failed) return nullptr;
    // The caller's hold; it also keeps the code while it is translated, should decoding clear
    // the list.
    ++code->refs;
    if (code->ops.empty()) {
        // The first call runs through the loop, which decodes the records as it always did.
        if (code->calls++ == 0) {
            dropRegisterCode(code);
            return nullptr;
        }
        const ActionBuffer keepBlock(*this);
        WithStack none;
        Run run(this, environment, startPc, startPc + execBytes, nullptr, none, true);
        Translator translator(run, *code);
        if (!translator.translate()) {
            code->failed = true;
            code->ops.resize(0);
            code->constants.resize(0);
            dropRegisterCode(code);
            return nullptr;
        }
    }
    return code;
}

RegisterCode* ActionBuffer::holdKeptRegisterCode(RegisterCode** kept, ASEnvironment* environment, int32_t startPc,
                                                 int32_t execBytes, int32_t registerCount) {
    if (!registerCodeEnabled) return nullptr;
    RegisterCode* code = *kept;
    if (__builtin_expect(code && !code->released, 1)) {
        ++code->refs;
        return code;
    }
    return holdRegisterCodeToKeep(kept, environment, startPc, execBytes, registerCount);
}

RegisterCode* ActionBuffer::holdRegisterCodeToKeep(RegisterCode** kept, ASEnvironment* environment, int32_t startPc,
                                                   int32_t execBytes, int32_t registerCount) {
    if (*kept) {
        dropRegisterCode(*kept);
        *kept = nullptr;
    }
    RegisterCode* code = holdRegisterCode(environment, startPc, execBytes, registerCount);
    if (code) {
        ++code->refs;
        *kept = code;
    }
    return code;
}

RegisterCode* ActionBuffer::holdKeptRegisterCodeIfReady(RegisterCode* kept) {
    if (!registerCodeEnabled || !kept || kept->released) return nullptr;
    ++kept->refs;
    return kept;
}

int32_t ActionBuffer::registerFrameSize(int32_t registerCount, const RegisterCode* code) {
    const int32_t size = registerCount + (code ? code->temporaries : 0);
    return size > 0 ? size : 1;
}

void ActionBuffer::releaseRegisterCode(RegisterCode* code) {
    dropRegisterCode(code);
}

void ActionBuffer::runRegisterCode(RegisterCode* code, ASEnvironment* environment, ASValue* retval) {
    if (!code) return;
    if (environment) {
        Run run(this, environment, code->startPc, code->startPc + code->execBytes, retval);
        ++registerCodeRuns;
        run.runRegisterCode(*code);
    }
    dropRegisterCode(code);
}

struct RegisterCodeRunner {
    RegisterCodeRunner(ActionBuffer* buffer, ASEnvironment* environment, const RegisterCode& code)
        : run(buffer, environment, code.startPc, code.startPc + code.execBytes, nullptr), code(code) {}
    Run run;
    const RegisterCode& code;
};

RegisterCodeRunner* ActionBuffer::beginRegisterCodeRuns(RegisterCode* code, ASEnvironment* environment) {
    return new RegisterCodeRunner(this, environment, *code);
}

void ActionBuffer::runRegisterCodeAgain(RegisterCodeRunner* runner, ASValue* retval) {
    runner->run.again(retval);
    ++registerCodeRuns;
    runner->run.runRegisterCode(runner->code);
}

void ActionBuffer::endRegisterCodeRuns(RegisterCodeRunner* runner) {
    delete runner;
}

bool ActionBuffer::registerCodeKeepsToRegisters(RegisterCode* code) {
    if (code->keepsToRegisters < 0) {
        bool keeps = true;
        for (const RegisterOp& op : code->ops) {
            switch (op.kind) {
            // The stack, members and calls: what these reach is seen by others, and a getter,
            // a setter or a call runs script.
            case ROP_PUSH: case ROP_PUSHK: case ROP_POPTO: case ROP_STEP: case ROP_CALL: case ROP_CALL_ARGS:
            case ROP_GETMEMBER: case ROP_SETMEMBER:
                keeps = false;
                break;
            // The operators call out (valueOf, toString) only for an object operand.
            default:
                break;
            }
        }
        for (const ASValue& constant : code->constants) {
            if (constant.type() >= ASValue::OBJECT) keeps = false;
        }
        code->keepsToRegisters = keeps ? 1 : 0;
    }
    return code->keepsToRegisters == 1;
}

void swf_set_register_code(bool enabled) {
    registerCodeEnabled = enabled;
}

uint64_t swf_register_code_runs() {
    return registerCodeRuns;
}

uint64_t swf_action_count() {
    return actionsRun;
}

void call_method_string(SwfString* resultText, ASEnvironment* environment, ASObject* object, const char* methodName,
                        const ASValue* arguments, int32_t count) {
    if (resultText) *resultText = "";
    if (!environment || !methodName) return;
    const int32_t base = environment->stackSize();
    for (int32_t i = count - 1; i >= 0; --i) environment->push(arguments[i]);
    WithStack none;
    const ASValue function = environment->getVariable(methodName, none);
    ASValue thisValue;
    thisValue.setObject(object);
    ASValue result;
    call_function_value(&result, function, environment, thisValue, count, environment->stackSize() - 1, methodName);
    environment->dropTo(base);
    if (resultText && result.isString()) *resultText = textOf(result);
}

} // namespace swfplayer
