/*
 * Runs the functions scripts can call: native ones, which pass the call record straight to a C++
 * entry, and script bodies, which run as register code or through the action loop. A script call
 * passes a depth check, picks its environment, takes registers and a local frame there, runs the
 * body, and puts the environment's counts back as they were. Bodies that use nothing but registers
 * take a shorter way, and a repeated two-argument call can keep one such frame standing between
 * calls. The registers, locals and operand stack belong to the environment and are shared by
 * nested calls, so frames must come down in the reverse order of their making.
 */
#include "swfplayer/script/ASFunction.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/builtins/ASArray.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/StandardMembers.h"

#include <cstdio>

namespace swfplayer {

namespace {

bool isPrototypeName(const SwfString& name) {
    return name.equalsNoCase("prototype");
}

} // namespace

// Every function starts with a fresh prototype object. Naming itself as its owner instance is what
// lets function_call get from a this object back to the function to run.
ASFunction::ASFunction(SwfPlayer* player) : ASObject(player) {
    prototype_ = new ASObject(player);
    setOwnerInstance(this);
}

ASFunction::~ASFunction() {
    prototype_.reset();
}

// The text lives in one static buffer shared by all functions: it holds until the next call, so a
// caller that needs it longer must copy it.
const char* ASFunction::toString() {
    static char text[50];
    std::snprintf(text, sizeof text, "<function 0x%p>", static_cast<void*>(this));
    return text;
}

bool ASFunction::setMember(const SwfString& name, const ASValue& value) {
    if (isPrototypeName(name)) {
        // A value that is no object leaves the prototype null, and the assignment still counts as
        // done: the name does not go on to the ordinary members.
        prototype_ = value.getObject();
        return true;
    }
    return ASObject::setMember(name, value);
}

bool ASFunction::getMember(const SwfString& name, ASValue* result) {
    if (isPrototypeName(name)) {
        if (result) result->setObject(prototype_.get());
        return true;
    }
    return ASObject::getMember(name, result);
}

void ASFunction::clearStaleReferences(int32_t generation) {
    ASObject::clearStaleReferences(generation);
    // The prototype is held outside the ordinary members, so the base class cannot let go of it; a
    // stale one is dropped here.
    if (prototype_ && prototype_->getGeneration() < generation) prototype_.reset();
}

void ASFunction::mark() {
    SwfPlayer* player = getPlayer();
    // A function already marked in this generation stops here, which ends the walk when its
    // prototype leads back to it. The test has to come before the base class marks the object, or
    // the prototype could be passed over.
    if (player && getGeneration() >= player->getGeneration()) return;
    ASObject::mark();
    if (prototype_) prototype_->mark();
}

ASCppFunction::ASCppFunction(SwfPlayer* player, NativeEntry entry) : ASFunction(player), entry_(entry) {}

void ASCppFunction::call(const NativeCallInfo& fn) {
    // Without an entry the result stays as it was handed over, undefined.
    if (entry_) entry_(fn);
}

ASScriptFunction::ASScriptFunction(SwfPlayer* player, const ActionBuffer& buffer, int32_t start, const WithStack& with)
    : ASFunction(player), code(buffer), withStack(with), startPc(start) {}

ASScriptFunction::~ASScriptFunction() {
    ActionBuffer::releaseRegisterCode(registerCode_);
}

bool ASScriptFunction::getMember(const SwfString& name, ASValue* result) {
    // The standard members are asked first, so a script member of the same name does not hide them
    // when read.
    if (lookupStandardMember(MEMBERS_FUNCTION, name, result)) return true;
    return ASFunction::getMember(name, result);
}

// Reports a bad register number once per function, so that a body using one in a loop does not
// flood the log.
void ASScriptFunction::registerOutside(int32_t k) {
    // Registers from registerCount on are not the call's: the element they would name belongs
    // to the calling frame.
    if (!loggedBadRegister_) {
        loggedBadRegister_ = true;
        swf_log("error: function register %d is outside its %d registers; ignored\n", k, registerCount);
    }
}

// Guards the C++ stack, since nested script calls recurse through here. The call is let in while
// the depth is below kDeepest; at kDeepest it returns before anything is taken, so there is
// nothing to undo. Past the test, the increment and leave() must stay paired.
void ASScriptFunction::call(const NativeCallInfo& fn) {
    if (ScriptCallDepth::depth >= ScriptCallDepth::kDeepest) {
        if (!ScriptCallDepth::logged) {
            ScriptCallDepth::logged = true;
            swf_log("error: script calls nested deeper than %d; the call of %s returns undefined\n",
                    ScriptCallDepth::kDeepest, fn.name ? fn.name : "");
        }
        return;
    }
    ++ScriptCallDepth::depth;
    callScript(fn);
    ScriptCallDepth::leave();
}

// An object that stands for an owner instance gives the owner as this. A call without an object
// falls back on the caller side's target, but only when that is a display character; otherwise
// this is null.
inline ASObject* ASScriptFunction::thisObjectFor(ASEnvironment* callerSide, const NativeCallInfo& fn) {
    if (fn.thisObject) {
        ASObject* owner = fn.thisObject->getOwnerInstance();
        return owner ? owner : fn.thisObject;
    }
    if (callerSide && callerSide->target && callerSide->target->isA(CLASS_DISPLAY_CHARACTER))
        return callerSide->target.get();
    return nullptr;
}

// Gives the body's register code, held for the caller, or null when the body has to go through
// executeRange. The hold is passed on with the call: takeRegisterFrame releases it if there is no
// frame to run in.
inline RegisterCode* ASScriptFunction::holdBodyCode(ASEnvironment* environment) {
    // A body under a With of its definer runs through the loop, which follows the with-stack.
    return isFunction2 && withStack.empty()
               ? code.holdKeptRegisterCode(&registerCode_, environment, startPc, length, registerCount)
               : nullptr;
}

// Later choices win: the caller's environment, then that of the this object, then that of the
// object that defined the function. callerSide is written before the last choice, so it can differ
// from the returned environment, and either may be null.
inline ASEnvironment* ASScriptFunction::environmentOfCall(const NativeCallInfo& fn, ASObject* definingTarget,
                                                          ASEnvironment** callerSide) {
    ASEnvironment* environment = fn.environment;
    if (fn.thisObject) {
        if (ASEnvironment* own = fn.thisObject->getEnvironment()) environment = own;
    }
    // this comes from the caller's side; the variables from the object that defined the
    // function, when it has them.
    *callerSide = environment;
    if (definingTarget) {
        if (ASEnvironment* own = definingTarget->environmentOfItsFunctions()) environment = own;
    }
    return environment;
}

void ASScriptFunction::callScript(const NativeCallInfo& fn) {
    // The body may drop the last reference to this function or to its defining target, whose
    // environment the call may be running in. Both are held until the call is over.
    SwfPtr<ASObject> hold(this);
    SwfPtr<ASObject> definingTarget(target.get());
    ASEnvironment* callerSide = nullptr;
    ASEnvironment* const environment = environmentOfCall(fn, definingTarget.get(), &callerSide);
    // Most calls run in an existing environment: a temporary one is made only without.
    if (!environment) {
        ASEnvironment temporary(getPlayer());
        callIn(&temporary, thisObjectFor(callerSide, fn), fn, holdBodyCode(&temporary));
        return;
    }
    RegisterCode* registerCode = holdBodyCode(environment);
    // This way needs no this object, so none is looked up.
    if (registersOnly_ && registerCode) {
        callRegistersOnly(environment, registerCode, fn);
        return;
    }
    callIn(environment, thisObjectFor(callerSide, fn), fn, registerCode);
}

// On failure the held code is released here, so the caller just returns. The code may be null, as
// it is for a body that runs through the loop.
inline bool ASScriptFunction::takeRegisterFrame(ASEnvironment* environment, int32_t frameSize,
                                                RegisterCode* registerCode) {
    if (__builtin_expect(environment->pushRegisterFrame(frameSize), 1)) return true;
    swf_log("error: no memory for the %d registers of a call; it returns undefined\n", frameSize);
    ActionBuffer::releaseRegisterCode(registerCode);
    return false;
}

// Works out once whether calls can take the short way, and keeps the answer. It must run again if
// the arguments, flags, register count or with-stack change, because callRegistersOnly does not
// check parameter registers itself. With registerCount 4, parameters in registers 1 to 3 qualify;
// register 0 means a named local, and 4 lies outside.
void ASScriptFunction::decideCallShape() {
    constexpr uint16_t kSuppressAll = SUPPRESS_THIS | SUPPRESS_ARGUMENTS | SUPPRESS_SUPER;
    bool registersOnly = isFunction2 && withStack.empty() && (function2Flags & 0x1FF) == kSuppressAll;
    for (int32_t i = 0; registersOnly && i < args.size(); ++i) {
        registersOnly = args[i].reg > 0 && args[i].reg < registerCount;
    }
    registersOnly_ = registersOnly;
}

// The short form of callIn, for a body with no named parameters and no this, arguments or super to
// set up. It relies on decideCallShape having approved the function.
void ASScriptFunction::callRegistersOnly(ASEnvironment* environment, RegisterCode* registerCode,
                                         const NativeCallInfo& fn) {
    const int32_t frameSize = ActionBuffer::registerFrameSize(registerCount, registerCode);
    if (!takeRegisterFrame(environment, frameSize, registerCode)) return;
    const int32_t localsBefore = environment->localVariables.size();
    const int32_t addedBefore = environment->addedLocals;
    if (addedBefore != 0) environment->localVariables.resize(localsBefore + 1);
    // Every parameter's register lies within the frame (decideCallShape made sure).
    ASValue* const frameTop = environment->localRegisters.data() + environment->registersInUse - 1;
    // Surplus arguments are not stored, and a parameter without an argument stays undefined
    // because the frame is handed out that way.
    const int32_t count = args.size() < fn.argCount ? args.size() : fn.argCount;
    const ASFunctionArg* const parameters = args.data();
    // Arguments that all lie on the stack are read from it at once; fn.arg checks each.
    const ASEnvironment* const caller = fn.environment;
    // Both ends of the range are tested: with firstArgIndex 7 and three arguments, entries 7, 6
    // and 5 are read, so 5 must not be negative and 7 must be below the stack size.
    if (count > 0 && caller && fn.firstArgIndex - (count - 1) >= 0 && fn.firstArgIndex < caller->stack.size()) {
        const ASValue* const first = caller->stack.data() + fn.firstArgIndex;
        // Registers count down from the frame's last element: with 12 registers in use, register 3
        // is element 8. The pointer is taken after the frame, since making room may move the
        // array.
        for (int32_t i = 0; i < count; ++i) frameTop[-parameters[i].reg] = first[-i];
    } else {
        for (int32_t i = 0; i < count; ++i) frameTop[-parameters[i].reg] = fn.arg(i);
    }

    const int32_t stackBefore = environment->stackSize();
    // Nested calls share this field, so the outer call's count is put back once the body returns.
    const int32_t outerRegisterCount = environment->functionRegisterCount;
    environment->functionRegisterCount = registerCount;
    code.runRegisterCode(registerCode, environment, fn.result);
    environment->functionRegisterCount = outerRegisterCount;
    // A body mostly returns with the stack and the locals as it found them: nothing to take
    // down, and no call to find that out.
    if (environment->stack.size() > stackBefore) environment->stack.truncate(stackBefore);
    if (environment->localVariables.size() > localsBefore) environment->localVariables.truncate(localsBefore);
    environment->addedLocals = addedBefore;
    environment->popRegisterFrame(frameSize);
}

// The general way, for plain functions, for function-2 bodies with named values or preloads, and
// for bodies without register code. Only function-2 calls take a register frame, so only they give
// one back.
void ASScriptFunction::callIn(ASEnvironment* environment, ASObject* thisObject, const NativeCallInfo& fn,
                              RegisterCode* registerCode) {
    // The translation's temporaries lie below the call's registers, out of reach of register
    // numbers.
    const int32_t frameSize = ActionBuffer::registerFrameSize(registerCount, registerCode);
    if (isFunction2 && !takeRegisterFrame(environment, frameSize, registerCode)) return;
    // A function-2 body that neither preloads nor names this never reads it: its value, which
    // holds the object, is left unmade.
    ASValue thisValue;
    if (!isFunction2 || (function2Flags & PRELOAD_THIS) || !(function2Flags & SUPPRESS_THIS))
        thisValue.setObject(thisObject);

    const int32_t localsBefore = environment->localVariables.size();
    const int32_t addedBefore = environment->addedLocals;
    // The frame barrier (no name, undefined) keeps the callers' locals out of the current
    // frame's; while no frame holds a local there is nothing to keep out, and the frame's own
    // locals are taken down at return all the same.
    if (addedBefore != 0) environment->localVariables.resize(localsBefore + 1);

    const int32_t count = args.size() < fn.argCount ? args.size() : fn.argCount;
    if (isFunction2) {
        for (int32_t i = 0; i < count; ++i) {
            if (args[i].reg != 0) {
                storeRegister(environment, args[i].reg, fn.arg(i));
            } else {
                environment->addLocal(args[i].name, fn.arg(i));
            }
        }
        const uint16_t flags = function2Flags;
        // Preloaded values fill registers from 1 up in a fixed order: this, arguments, super,
        // root, parent, global. Those not asked for leave no gap: with this, arguments and root
        // they are 1, 2 and 3; with root alone it is 1. They are stored after the parameters, so
        // they win a register both name.
        int32_t next = 1;
        if (flags & PRELOAD_THIS) {
            storeRegister(environment, 1, thisValue);
            next = 2;
        }
        if (!(flags & SUPPRESS_THIS)) environment->addLocal("this", thisValue);
        // The array is made when it is preloaded or not suppressed. It holds all arguments passed,
        // including those beyond the declared parameters.
        if (!((flags & SUPPRESS_ARGUMENTS) && !(flags & PRELOAD_ARGUMENTS))) {
            SwfPtr<ASArray> arguments(new ASArray(getPlayer()));
            for (int32_t i = 0; i < fn.argCount; ++i) arguments->push(fn.arg(i));
            ASValue argumentsValue;
            argumentsValue.setObject(arguments.get());
            if (flags & PRELOAD_ARGUMENTS) storeRegister(environment, next++, argumentsValue);
            if (!(flags & SUPPRESS_ARGUMENTS)) environment->addLocal("arguments", argumentsValue);
        }
        if ((flags & PRELOAD_SUPER) || !(flags & SUPPRESS_SUPER)) {
            ASValue superValue;
            // Taken from the object of the call itself, not from the this object found for it: a
            // call without an object leaves super undefined.
            if (fn.thisObject) superValue.setObject(fn.thisObject->getPrototype());
            if (flags & PRELOAD_SUPER) storeRegister(environment, next++, superValue);
            if (!(flags & SUPPRESS_SUPER)) environment->addLocal("super", superValue);
        }
        SwfPlayer* player = environment->getPlayer();
        if (flags & PRELOAD_ROOT) {
            RootMovie* root = player ? player->getRootMovie() : nullptr;
            ASValue rootValue;
            // Without a player or root movie the value is a null object, but it still takes its
            // register, so the ones after it keep their numbers.
            rootValue.setObject(root ? root->getRootClip() : nullptr);
            storeRegister(environment, next++, rootValue);
        }
        if (flags & PRELOAD_PARENT) {
            // With an empty with-stack the lookup starts at the locals and goes on to the target's
            // members.
            WithStack none;
            storeRegister(environment, next++, environment->getVariable("_parent", none));
        }
        if (flags & PRELOAD_GLOBAL) {
            ASValue globalValue;
            globalValue.setObject(player ? player->getGlobal() : nullptr);
            storeRegister(environment, next++, globalValue);
        }
    } else {
        // A plain function gets its parameters as locals by name. Arguments beyond the declared
        // parameters are dropped, as no arguments array is made here.
        for (int32_t i = 0; i < count; ++i) environment->addLocal(args[i].name, fn.arg(i));
        // setLocal rather than addLocal: a parameter that is itself called this is overwritten
        // instead of being doubled.
        environment->setLocal("this", thisValue);
        if (fn.thisObject) {
            ASValue superValue;
            superValue.setObject(fn.thisObject->getPrototype());
            environment->addLocal("super", superValue);
        }
    }

    const int32_t stackBefore = environment->stackSize();
    const int32_t outerRegisterCount = environment->functionRegisterCount;
    if (isFunction2) environment->functionRegisterCount = registerCount;
    if (registerCode) code.runRegisterCode(registerCode, environment, fn.result);
    else code.executeRange(environment, startPc, length, fn.result, withStack, isFunction2);
    environment->functionRegisterCount = outerRegisterCount;
    // Whatever the body left behind goes, together with the frame barrier. Truncating the locals
    // does not adjust addedLocals, so the saved count is restored beside it.
    environment->stack.truncate(stackBefore);
    environment->localVariables.truncate(localsBefore);
    environment->addedLocals = addedBefore;
    if (isFunction2) environment->popRegisterFrame(frameSize);
}

// Looks the callee up once for many calls with two arguments. The function value serves as this
// too, and call_ points at the copy kept here. script_ is set only for script functions, so a
// native callee cannot get a kept frame.
ASRepeatedCall::ASRepeatedCall(const ASValue& function, ASEnvironment* environment)
    : function_(function), environment_(environment), callee_(function_.toFunction()) {
    call_.thisObject = function_.getObject();
    call_.thisValue = &function_;
    call_.environment = environment_;
    call_.argCount = 2;
    call_.name = "???";
    if (callee_ && callee_->isA(CLASS_SCRIPT_FUNCTION)) script_ = static_cast<ASScriptFunction*>(callee_);
}

ASRepeatedCall::~ASRepeatedCall() {
    if (kept_) takeDownFrame();
}

// On success the frame stands until takeDownFrame, and calls go through callInKeptFrame. On false
// no frame, depth or code hold is left behind, and the caller has to use callThroughStack.
bool ASRepeatedCall::keepFrame() {
    // What the function's own call would do up to its body, done once: the depth, the
    // environment, the code and the frame.
    ASScriptFunction* const script = script_;
    if (!script || !script->registersOnly_ || ScriptCallDepth::depth >= ScriptCallDepth::kDeepest) return false;
    // Code not translated yet is left to the general way, which translates it when it would.
    if (!script->registerCode_ || script->registerCode_ == refused_) return false;
    SwfPtr<ASObject> definingTarget(script->target.get());
    ASEnvironment* callerSide = nullptr;
    ASEnvironment* const environment = ASScriptFunction::environmentOfCall(call_, definingTarget.get(), &callerSide);
    if (!environment) return false;
    RegisterCode* const code = ActionBuffer::holdKeptRegisterCodeIfReady(script->registerCode_);
    if (!code) return false;
    if (!ActionBuffer::registerCodeKeepsToRegisters(code)) {
        // Remembered so that the next attempt with the same code gives up early, without holding
        // and testing it again.
        refused_ = code;
        ActionBuffer::releaseRegisterCode(code);
        return false;
    }
    const int32_t frameSize = ActionBuffer::registerFrameSize(script->registerCount, code);
    if (!environment->pushRegisterFrame(frameSize)) {
        ActionBuffer::releaseRegisterCode(code);
        return false;
    }
    // Nothing fails from here on, so the depth is counted and the state recorded only now;
    // takeDownFrame undoes all of it.
    ++ScriptCallDepth::depth;
    kept_ = true;
    runner_ = script->code.beginRegisterCodeRuns(code, environment);
    frameEnvironment_ = environment;
    definingTarget_ = std::move(definingTarget);
    code_ = code;
    frameSize_ = frameSize;
    localsBefore_ = environment->localVariables.size();
    addedBefore_ = environment->addedLocals;
    if (addedBefore_ != 0) environment->localVariables.resize(localsBefore_ + 1);
    outerRegisterCount_ = environment->functionRegisterCount;
    environment->functionRegisterCount = script->registerCount;
    // Every parameter's register lies within the frame (decideCallShape made sure).
    const int32_t count = script->args.size() < 2 ? script->args.size() : 2;
    // 0 marks a parameter the function does not declare. It cannot be mistaken for a real one,
    // because decideCallShape accepts only registers above 0.
    firstRegister_ = count > 0 ? script->args[0].reg : 0;
    secondRegister_ = count > 1 ? script->args[1].reg : 0;
    return true;
}

// Undoes keepFrame. The frame must be the topmost one, since popRegisterFrame takes the last
// registers in use. The runs end before their code is released, and the defining target goes after
// the last use of the environment, which may be its own.
void ASRepeatedCall::takeDownFrame() {
    ASEnvironment* const environment = frameEnvironment_;
    environment->functionRegisterCount = outerRegisterCount_;
    environment->localVariables.truncate(localsBefore_);
    environment->addedLocals = addedBefore_;
    environment->popRegisterFrame(frameSize_);
    ActionBuffer::endRegisterCodeRuns(runner_);
    runner_ = nullptr;
    ActionBuffer::releaseRegisterCode(code_);
    code_ = nullptr;
    frameEnvironment_ = nullptr;
    definingTarget_.reset();
    kept_ = false;
    ScriptCallDepth::leave();
}

// Needs a frame from keepFrame. The top is worked out anew for each call, because a body that
// calls others may have made the register array grow and move. If both parameters name register 2,
// it ends up holding y; a one-parameter function ignores y.
void ASRepeatedCall::callInKeptFrame(const ASValue& x, const ASValue& y, ASValue* result) {
    ASEnvironment* const environment = frameEnvironment_;
    ASValue* const frameTop = environment->localRegisters.data() + environment->registersInUse - 1;
    // In the order of the arguments, as a call stores them (two parameters may share one).
    if (firstRegister_ != 0) frameTop[-firstRegister_] = x;
    if (secondRegister_ != 0) frameTop[-secondRegister_] = y;
    const int32_t stackBefore = environment->stackSize();
    ActionBuffer::runRegisterCodeAgain(runner_, result);
    environment->stack.truncate(stackBefore);
    // As the frame given back and taken again for the next call would be.
    environment->clearRegisterFrame(frameSize_);
}

// The general way, for when no frame can be kept. A standing frame comes down first, so the
// ordinary call does not nest inside it. With 5 entries on the stack, y becomes entry 5 and x
// entry 6; firstArgIndex is 6, so argument 0 is x and argument 1 is y.
void ASRepeatedCall::callThroughStack(const ASValue& x, const ASValue& y, ASValue* result) {
    if (kept_) takeDownFrame();
    if (!callee_) return;
    // Argument 0 is the value pushed last.
    const int32_t base = environment_->stackSize();
    environment_->push(y);
    environment_->push(x);
    call_.result = result;
    call_.firstArgIndex = environment_->stackSize() - 1;
    callee_->call(call_);
    environment_->stack.truncate(base);
}

// A value that is no function leaves the result untouched. The function is held because the call
// may overwrite the variable it came from, and thisValue must outlive the call, as only its
// address is passed.
void call_function_value(ASValue* result, const ASValue& function, ASEnvironment* environment,
                         const ASValue& thisValue, int32_t argCount, int32_t firstArgIndex, const char* name) {
    ASFunction* f = function.toFunction();
    if (!f) return;
    SwfPtr<ASFunction> hold(f);
    NativeCallInfo fn;
    fn.result = result;
    fn.thisObject = thisValue.getObject();
    fn.thisValue = &thisValue;
    fn.environment = environment;
    fn.argCount = argCount;
    fn.firstArgIndex = firstArgIndex;
    fn.name = name ? name : "";
    f->call(fn);
}

// Runs the this object's function with argument 0 as its this and the rest moved down by one. For
// f.call(o, 1, 2) the loop pushes 2, then 1; the new call has two arguments with firstArgIndex 1,
// so its argument 0 is 1.
void function_call(const NativeCallInfo& fn) {
    if (fn.argCount <= 0 || !fn.thisObject) return;
    ASObject* function = fn.thisObject->getOwnerInstance();
    if (!function) return;
    ASValue functionValue;
    functionValue.setObject(function);
    ASEnvironment environment(fn.environment ? fn.environment->getPlayer() : nullptr);
    for (int32_t i = fn.argCount - 1; i >= 1; --i) environment.push(fn.arg(i));
    // A copy, because fn.arg refers into the caller's stack, which may change or move while the
    // function runs.
    const ASValue thisValue(fn.arg(0));
    call_function_value(fn.result, functionValue, &environment, thisValue, fn.argCount - 1,
                        environment.stackSize() - 1, "call");
}

} // namespace swfplayer
