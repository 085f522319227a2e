#include "swfplayer/script/ASEnvironment.h"

#include "swfplayer/host/RootMovie.h"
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

void ASEnvironment::addLocal(const SwfString& name, const ASValue& value) {
    ASLocalVariable local;
    local.name = name;
    local.value = value;
    localVariables.pushBack(static_cast<ASLocalVariable&&>(local));
}

void ASEnvironment::setLocal(const SwfString& name, const ASValue& value) {
    int32_t index = findLocal(name, false);
    if (index >= 0) {
        localVariables[index].value = value;
        return;
    }
    addLocal(name, value);
}

int32_t ASEnvironment::findLocal(const SwfString& name, bool allFrames) const {
    for (int32_t i = localVariables.size() - 1; i >= 0; --i) {
        const SwfString& entry = localVariables[i].name;
        if (entry.empty() && !allFrames) return -1;
        if (!entry.empty() && entry.equals(name)) return i;
    }
    return -1;
}

ASValue ASEnvironment::getVariable(const SwfString& name, const WithStack& withStack) const {
    ASValue value;
    for (int32_t i = withStack.size() - 1; i >= 0; --i) {
        ASObject* object = withStack[i].object.get();
        if (object && object->getMember(name, &value)) return value;
    }
    int32_t local = findLocal(name, true);
    if (local >= 0) return localVariables[local].value;
    if (target && target->getMember(name, &value)) return value;
    SwfPlayer* p = getPlayer();
    if (name.equalsNoCase("this")) {
        value.setObject(target && target->isA(CLASS_DISPLAY_CHARACTER) ? target.get() : nullptr);
        return value;
    }
    if (name.equalsNoCase("_root") || name.equalsNoCase("_level0")) {
        RootMovie* root = p ? p->getRootMovie() : nullptr;
        value.setObject(root ? root->getMovie() : nullptr);
        return value;
    }
    if (name.equalsNoCase("_global")) {
        value.setObject(p ? p->getGlobal() : nullptr);
        return value;
    }
    if (ASObject* global = p ? p->getGlobal() : nullptr) global->getMember(name, &value);
    return value;
}

} // namespace swfplayer
