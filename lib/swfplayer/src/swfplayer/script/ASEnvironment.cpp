#include "swfplayer/script/ASEnvironment.h"

#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASObject.h"

namespace swfplayer {

namespace {
// What an argument read outside the stack gives: a caller's fault, read as undefined rather
// than as memory that is not a value.
const ASValue kUndefined;
} // namespace

const ASValue& NativeCallInfo::arg(int32_t n) const {
    if (!environment) return kUndefined;
    int32_t index = firstArgIndex - n;
    if (!environment->stack.inRange(index)) return kUndefined;
    return environment->stack[index];
}

ASEnvironment::ASEnvironment(SwfPlayer* p) : player(p) {}

ASEnvironment::~ASEnvironment() = default;

ASValue ASEnvironment::pop() {
    if (stack.empty()) return ASValue();
    ASValue top = stack.back();
    stack.popBack();
    return top;
}

ASValue& ASEnvironment::top(int32_t n) {
    static ASValue outside;
    int32_t index = stack.size() - 1 - n;
    if (!stack.inRange(index)) {
        outside.setUndefined();
        return outside;
    }
    return stack[index];
}

} // namespace swfplayer
