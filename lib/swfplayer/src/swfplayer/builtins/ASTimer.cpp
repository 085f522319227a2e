/*
 * Calls script functions at intervals. setInterval finds the function and builds a timer, which
 * enters itself among the root movie's frame listeners; from there it is advanced by the seconds
 * passed until clearInterval takes it out. For the collector, a timer marks the objects it holds
 * and afterwards drops references to those left unmarked.
 */
#include "swfplayer/builtins/ASTimer.h"

#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASFunction.h"

namespace swfplayer {

namespace {

SwfPlayer* callPlayer(const NativeCallInfo& fn) {
    if (fn.environment) return fn.environment->getPlayer();
    return fn.thisObject ? fn.thisObject->getPlayer() : nullptr;
}

void markValue(const ASValue& value, int32_t generation) {
    ASObject* object = value.getObject();
    if (object && object->getGeneration() < generation) object->mark();
}

// An object still behind the current generation after marking was not reached, so the reference to
// it must not be kept.
void clearIfStale(ASValue& value, int32_t generation) {
    ASObject* object = value.getObject();
    if (object && object->getGeneration() < generation) value.setNumber(0);
}

} // namespace

Timer::Timer(const ASValue& thisValue, const ASValue& function, double intervalMs, const NativeCallInfo& fn,
             int32_t firstExtraArg)
    : ASObject(callPlayer(fn)), interval_(float(intervalMs / 1000.0)), thisValue_(thisValue), function_(function) {
    // When the space cannot be reserved, the timer is still made but calls its function without
    // extra arguments.
    if (firstExtraArg < fn.argCount && arguments_.reserve(fn.argCount - firstExtraArg)) {
        for (int32_t i = firstExtraArg; i < fn.argCount; ++i) arguments_.pushBack(fn.arg(i));
    }
    if (SwfPlayer* player = getPlayer()) {
        if (RootMovie* root = player->getRootMovie()) root->frameListeners().add(this);
    }
}

Timer::~Timer() = default;

void Timer::advance(float seconds) {
    elapsed_ += seconds;
    // Written so that a NaN interval never fires.
    if (!(elapsed_ >= interval_)) return;
    // Time beyond the interval is dropped, not carried over: at 0.1 seconds and steps of 0.04 the
    // timer fires every 0.12.
    elapsed_ = 0;
    SwfPlayer* player = getPlayer();
    if (!player) return;
    // The called function may clear this very timer or drop the last reference to it; the holds
    // keep timer and player alive until the call returns.
    SwfPtr<Timer> hold(this);
    SwfPtr<SwfPlayer> holdPlayer(player);
    // The first argument given lies deepest, so the function sees them last first.
    ASEnvironment environment(player);
    for (const ASValue& argument : arguments_) environment.push(argument);
    ASValue result;
    // The call's argument 0 is the top of the stack: with extras a and b pushed in that order, it
    // is b.
    call_function_value(&result, function_, &environment, thisValue_, arguments_.size(), environment.stackSize() - 1,
                        "timer");
}

void Timer::mark() {
    SwfPlayer* player = getPlayer();
    // A timer already marked in this pass stops here, which ends the recursion when its function
    // or arguments lead back to it.
    if (player && getGeneration() >= player->getGeneration()) return;
    ASObject::mark();
    if (!player) return;
    const int32_t generation = player->getGeneration();
    markValue(thisValue_, generation);
    markValue(function_, generation);
    for (const ASValue& argument : arguments_) markValue(argument, generation);
}

void Timer::clearStaleReferences(int32_t generation) {
    ASObject::clearStaleReferences(generation);
    clearIfStale(thisValue_, generation);
    clearIfStale(function_, generation);
    for (ASValue& argument : arguments_) clearIfStale(argument, generation);
}

void as_global_set_interval(const NativeCallInfo& fn) {
    SwfPtr<Timer> timer;
    ASObject* first = fn.argCount >= 1 ? fn.arg(0).getObject() : nullptr;
    if (first) {
        ASValue thisValue;
        ASValue function;
        int32_t intervalIndex = 1;
        if (first->isA(CLASS_FUNCTION)) {
            function = fn.arg(0);
        } else {
            thisValue = fn.arg(0);
            intervalIndex = 2;
            // A member that is missing or not a function fails the test below, and the script gets
            // null.
            if (fn.argCount > 1) first->getMember(fn.arg(1).textOrEmpty(), &function);
        }
        ASObject* callee = function.getObject();
        // For (f, 100, x) the interval is argument 1 and the extras start at 2; for (o, "m", 100,
        // x) they are 2 and 3.
        if (callee && callee->isA(CLASS_FUNCTION) && intervalIndex < fn.argCount)
            timer = new Timer(thisValue, function, fn.arg(intervalIndex).toNumber(), fn, intervalIndex + 1);
    }
    if (!fn.result) return;
    if (timer) fn.result->setObject(timer.get());
    else fn.result->setNull();
}

void as_global_clear_interval(const NativeCallInfo& fn) {
    if (fn.argCount != 1) return;
    ASObject* timer = fn.arg(0).getObject();
    if (!timer || !timer->isA(CLASS_TIMER)) return;
    if (SwfPlayer* player = timer->getPlayer()) {
        if (RootMovie* root = player->getRootMovie()) root->frameListeners().remove(timer);
    }
}

} // namespace swfplayer
