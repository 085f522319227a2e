#include "swfplayer/script/ASFunction.h"

namespace swfplayer {

ASFunction::ASFunction(SwfPlayer* player) : ASObject(player) {
    prototype_ = new ASObject(player);
}

ASFunction::~ASFunction() {
    prototype_.reset();
}

ASCppFunction::ASCppFunction(SwfPlayer* player, NativeEntry entry) : ASFunction(player), entry_(entry) {}

void ASCppFunction::call(const NativeCallInfo& fn) {
    if (entry_) entry_(fn);
}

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

} // namespace swfplayer
