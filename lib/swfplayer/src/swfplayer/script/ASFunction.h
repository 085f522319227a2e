#pragma once
// Function objects: script objects whose call operation runs them. The base carries the
// function's "prototype" object; the script kind runs byte code of its defining buffer in a
// call frame of its own; the native kind wraps an entry point.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/ActionBuffer.h"

#include <cstdint>

namespace swfplayer {

// Script calls nested in one another on this thread: a script that recurses without end is
// stopped at kDeepest instead of at the end of the machine's stack, logged once per outermost
// call.
struct ScriptCallDepth {
    static constexpr int32_t kDeepest = 256;
    static inline thread_local int32_t depth = 0;
    static inline thread_local bool logged = false;
    // The end of a call counted in depth: the outermost one's end lets the next log again.
    static void leave() {
        if (--depth == 0) logged = false;
    }
};

class ASFunction : public ASObject {
public:
    // A new plain object of the same player becomes the prototype; the function is its own
    // owner instance.
    explicit ASFunction(SwfPlayer* player);
    ~ASFunction() override;

    bool isA(int32_t classId) const override { return classId == CLASS_FUNCTION || ASObject::isA(classId); }
    // "<function 0x...>" in one static buffer that each call overwrites.
    const char* toString() override;
    const char* typeOf() override { return "function"; }
    // "prototype" (in any letter case) is the function's prototype object: a value that is
    // not an object makes it null.
    bool setMember(const SwfString& name, const ASValue& value) override;
    bool getMember(const SwfString& name, ASValue* result) override;
    void clearStaleReferences(int32_t generation) override;
    void mark() override;

    virtual void call(const NativeCallInfo& fn) = 0;

    ASObject* getFunctionPrototype() const { return prototype_.get(); }
    void setFunctionPrototype(ASObject* prototype) { prototype_ = prototype; }

protected:
    SwfPtr<ASObject> prototype_;
};

class ASCppFunction : public ASFunction {
public:
    ASCppFunction(SwfPlayer* player, NativeEntry entry);

    bool isA(int32_t classId) const override { return classId == CLASS_CPP_FUNCTION || ASFunction::isA(classId); }
    // Runs the entry point with the record unchanged; a null entry does nothing.
    void call(const NativeCallInfo& fn) override;
    NativeEntry entry() const { return entry_; }

private:
    NativeEntry entry_;
};

// A parameter of a script function: its register (0 for none) and its name.
struct ASFunctionArg {
    int32_t reg = 0;
    SwfString name;
};

class ASScriptFunction : public ASFunction {
public:
    // DefineFunction2 flags.
    enum Flags : uint16_t {
        PRELOAD_THIS = 0x0001,
        SUPPRESS_THIS = 0x0002,
        PRELOAD_ARGUMENTS = 0x0004,
        SUPPRESS_ARGUMENTS = 0x0008,
        PRELOAD_SUPER = 0x0010,
        SUPPRESS_SUPER = 0x0020,
        PRELOAD_ROOT = 0x0040,
        PRELOAD_PARENT = 0x0080,
        PRELOAD_GLOBAL = 0x0100,
    };

    // The body starts at startPc of a copy of the defining buffer; the with-stack is copied.
    ASScriptFunction(SwfPlayer* player, const ActionBuffer& code, int32_t startPc, const WithStack& withStack);
    ~ASScriptFunction() override;

    bool isA(int32_t classId) const override { return classId == CLASS_SCRIPT_FUNCTION || ASFunction::isA(classId); }
    // The standard members of functions first.
    bool getMember(const SwfString& name, ASValue* result) override;
    // Builds the call frame (locals, registers and preloads), runs the body and takes the
    // frame down again. A call nested 256 deep in other script calls returns undefined at once
    // (logged once per outermost call).
    void call(const NativeCallInfo& fn) override;

    ActionBuffer code;
    WithStack withStack;
    int32_t startPc;
    int32_t length = 0;
    SwfArray<ASFunctionArg> args;
    bool isFunction2 = false;
    uint8_t registerCount = 0;
    uint16_t function2Flags = 0;
    SwfWeakPtr<ASObject> target;

    // Works out once, from the fields above, whether a call of the function needs nothing but
    // its registers: a DefineFunction2 outside any With that suppresses this, arguments and
    // super, preloads nothing and has a register for every parameter. Whoever sets the fields
    // calls it afterwards; until then (and after a change it is not told of) a call takes the
    // general way, which gives the same results.
    void decideCallShape();

    // For a call that can do with no more than its registers (see decideCallShape), the body's
    // register code as the last call held it, which may since have been let go; else null.
    RegisterCode* registersOnlyCode() const { return registersOnly_ ? registerCode_ : nullptr; }
    // The environment a call with no this object made from `environment` runs in: the
    // defining clip's, or the caller's (null: a temporary one).
    ASEnvironment* environmentOfPlainCall(ASEnvironment* environment) {
        ASObject* const definer = target.get();
        ASEnvironment* const own = definer ? definer->environmentOfItsFunctions() : nullptr;
        return own ? own : environment;
    }

private:
    friend class ASRepeatedCall;
    // The environment a call runs in (null: none, a temporary one is made), and in callerSide
    // the one its this comes from.
    [[gnu::always_inline]] static ASEnvironment* environmentOfCall(const NativeCallInfo& fn, ASObject* definingTarget,
                                                                   ASEnvironment** callerSide);
    // A call of a registers-only function with its register code: the arguments go straight
    // into their registers, with no local, this, arguments or super to make.
    void callRegistersOnly(ASEnvironment* environment, RegisterCode* registerCode, const NativeCallInfo& fn);
    bool registersOnly_ = false;
    // The call within the nesting limit.
    void callScript(const NativeCallInfo& fn);
    // The call in the environment it runs in, with its this and the body's register code
    // held for it (null: the body runs through the loop).
    void callIn(ASEnvironment* environment, ASObject* thisObject, const NativeCallInfo& fn, RegisterCode* registerCode);
    // The this of a call: the owner of the this object given, else the caller's target when it
    // is a display character.
    [[gnu::always_inline]] static ASObject* thisObjectFor(ASEnvironment* callerSide, const NativeCallInfo& fn);
    // The body's register code held for a call in that environment, or null.
    [[gnu::always_inline]] RegisterCode* holdBodyCode(ASEnvironment* environment);
    // Takes the call's frame of registers; without the memory for them it logs, lets go of the
    // body's code and answers false (the call then returns undefined).
    [[gnu::always_inline]] static bool takeRegisterFrame(ASEnvironment* environment, int32_t frameSize,
                                                         RegisterCode* registerCode);
    // Stores into register k of the call, or logs (once per function) a register outside it.
    void storeRegister(ASEnvironment* environment, int32_t k, const ASValue& value) {
        if (k < 0 || k >= registerCount) {
            registerOutside(k);
            return;
        }
        environment->localRegisters[environment->registersInUse - 1 - k] = value;
    }
    [[gnu::noinline]] void registerOutside(int32_t k);
    bool loggedBadRegister_ = false;
    // The body's register code from its translation on, held between calls so that a call
    // does not look it up in the block's list.
    RegisterCode* registerCode_ = nullptr;
};

// Calls of one function value from native code, again and again with two values each, the
// function itself as this (Array.sort's comparisons). Each call is the function's call with the
// two values as its arguments, pushed onto the environment's stack as a script's call has them,
// unless nothing can tell the difference: for a registers-only function whose register code
// keeps to its registers, and values that are not objects, no other script runs and nothing
// but the call's registers and its result changes, so the call's frame is set up once and kept
// between such calls, and each puts its values straight into the parameter registers, runs the
// body and clears the registers. Before any other call (an object value) the kept frame is taken
// down, and it is set up again at the next call that can do without.
class ASRepeatedCall {
public:
    // environment: the caller's, not null; it outlives this object.
    ASRepeatedCall(const ASValue& function, ASEnvironment* environment);
    ~ASRepeatedCall();
    ASRepeatedCall(const ASRepeatedCall&) = delete;
    ASRepeatedCall& operator=(const ASRepeatedCall&) = delete;

    // The call with x and y as arguments 0 and 1; the result lands in *result (handed over
    // undefined). Nothing happens when the value is not a function.
    void call(const ASValue& x, const ASValue& y, ASValue* result) {
        if (x.type() < ASValue::OBJECT && y.type() < ASValue::OBJECT && (kept_ || keepFrame())) {
            callInKeptFrame(x, y, result);
            return;
        }
        callThroughStack(x, y, result);
    }

private:
    // Sets the frame up for calls of plain values; false when this function or its code cannot
    // do without the general way (or the frame cannot be had: the general way then logs).
    bool keepFrame();
    void takeDownFrame();
    void callInKeptFrame(const ASValue& x, const ASValue& y, ASValue* result);
    [[gnu::noinline]] void callThroughStack(const ASValue& x, const ASValue& y, ASValue* result);

    ASValue function_;
    ASEnvironment* environment_;
    ASFunction* callee_;
    ASScriptFunction* script_ = nullptr;
    NativeCallInfo call_;
    // The kept frame: the environment the calls run in, the held code, the frame's size and
    // what it changed in the environment, to be put back; the parameter registers of the two
    // values (0: none).
    bool kept_ = false;
    ASEnvironment* frameEnvironment_ = nullptr;
    SwfPtr<ASObject> definingTarget_;
    RegisterCode* code_ = nullptr;
    RegisterCodeRunner* runner_ = nullptr;
    int32_t frameSize_ = 0;
    int32_t localsBefore_ = 0;
    int32_t addedBefore_ = 0;
    int32_t outerRegisterCount_ = 0;
    int32_t firstRegister_ = 0;
    int32_t secondRegister_ = 0;
    // Code found not to keep to its registers: not asked again while the function keeps it.
    const RegisterCode* refused_ = nullptr;
};

// Calls a function value from native code: when the value is a function object, its call
// operation runs with a record built from the arguments (this object: the this value's object
// when it is one); otherwise the result stays as it is.
void call_function_value(ASValue* result, const ASValue& function, ASEnvironment* environment,
                         const ASValue& thisValue, int32_t argCount, int32_t firstArgIndex, const char* name);

// Asks a script function for a text: pushes the arguments (the last first), calls the function
// the method name finds through the environment's variable lookup (a path works) with the object
// as this, and drops the arguments again. A string result is copied into resultText; any other
// result leaves it empty.
void call_method_string(SwfString* resultText, ASEnvironment* environment, ASObject* object, const char* methodName,
                        const ASValue* arguments, int32_t count);

// Function.prototype.call: calls the function it is made on with argument 0 as this and the
// other arguments as its own.
void function_call(const NativeCallInfo& fn);

} // namespace swfplayer
