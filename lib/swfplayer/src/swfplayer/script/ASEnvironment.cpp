#include "swfplayer/script/ASEnvironment.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/MovieLoading.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASObject.h"

#include <cstring>

namespace swfplayer {

const ASValue kUndefinedArgument;

ASEnvironment::ASEnvironment(SwfPlayer* p) : player(p) {}

ASEnvironment::~ASEnvironment() = default;

void ASEnvironment::clearRegistersFrom(int32_t n, int32_t left) {
    for (int32_t i = left - 1; i >= 0; --i) {
        // Read anew each time: letting a value go may end objects whose ends reach here.
        ASValue& value = localRegisters[registersInUse - n + i];
        value.setUndefined();
        value.setFlags(0);
    }
}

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
    if (localVariables.pushBack(static_cast<ASLocalVariable&&>(local))) ++addedLocals;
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
    if (addedLocals == 0) return -1;
    for (int32_t i = localVariables.size() - 1; i >= 0; --i) {
        const SwfString& entry = localVariables[i].name;
        if (entry.empty() && !allFrames) return -1;
        if (!entry.empty() && entry.equals(name)) return i;
    }
    return -1;
}

void ASEnvironment::declareLocal(const SwfString& name) {
    if (findLocal(name, false) < 0) addLocal(name, ASValue());
}

bool ASEnvironment::isPath(const SwfString& name) {
    // Names are short: one pass costs less than a library search per character.
    const char* text = name.c_str();
    const int32_t length = name.length();
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] == '.' || text[i] == ':') return true;
    }
    return false;
}

bool ASEnvironment::splitPath(const SwfString& name, SwfString* path, SwfString* variable) {
    const char* text = name.c_str();
    const int32_t length = name.length();
    int32_t colon = -1;
    int32_t dot = -1;
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] == ':') colon = i;
        else if (text[i] == '.') dot = i;
    }
    int32_t pathEnd = 0;
    int32_t variableStart = 0;
    if (colon >= 0) {
        pathEnd = colon;
        // "/a/b/:x" names b's x; the slash of "/:x" is the root itself.
        if (pathEnd > 1 && text[pathEnd - 1] == '/') --pathEnd;
        variableStart = colon + 1;
    } else if (dot >= 0) {
        pathEnd = dot;
        variableStart = dot + 1;
    } else {
        return false;
    }
    if (path) path->assign(text, pathEnd);
    if (variable) variable->assign(text + variableStart, length - variableStart);
    return true;
}

ASValue ASEnvironment::getVariable(const SwfString& name, const WithStack& withStack, int32_t* withIndex) const {
    ASValue value;
    // Most names are plain: the two strings of a path are made only for a name that has one.
    if (isPath(name)) {
        SwfString path, variable;
        splitPath(name, &path, &variable);
        ASObject* owner = target ? target->resolvePath(path.c_str()) : nullptr;
        SwfPlayer* p = getPlayer();
        if (!owner) owner = p && p->getGlobal() ? p->getGlobal()->resolvePath(path.c_str()) : nullptr;
        if (owner) {
            SwfPtr<ASObject> hold(owner);
            owner->getMember(variable, &value);
        }
        return value;
    }
    for (int32_t i = withStack.size() - 1; i >= 0; --i) {
        ASObject* object = withStack[i].object.get();
        if (object && object->getMember(name, &value)) {
            if (withIndex) *withIndex = i;
            return value;
        }
    }
    int32_t local = findLocal(name, true);
    if (local >= 0) return localVariables[local].value;
    if (target && target->getMember(name, &value)) return value;
    SwfPlayer* p = getPlayer();
    if (name.equalsNoCase("this")) {
        value.setObject(getCurrentCharacter());
        return value;
    }
    if (name.equalsNoCase("_root") || name.equalsNoCase("_level0")) {
        RootMovie* root = p ? p->getRootMovie() : nullptr;
        value.setObject(root ? root->getRootClip() : nullptr);
        return value;
    }
    if (name.equalsNoCase("_global")) {
        value.setObject(p ? p->getGlobal() : nullptr);
        return value;
    }
    if (name.equalsNoCase("Stage")) {
        value.setObject(p ? p->getStage() : nullptr);
        return value;
    }
    if (ASObject* global = p ? p->getGlobal() : nullptr) global->getMember(name, &value);
    return value;
}

void ASEnvironment::setVariable(const SwfString& name, const ASValue& value, const WithStack& withStack) {
    if (isPath(name)) {
        SwfString path, variable;
        splitPath(name, &path, &variable);
        ASObject* owner = target ? target->resolvePath(path.c_str()) : nullptr;
        if (owner && owner->isA(CLASS_DISPLAY_CHARACTER)) {
            SwfPtr<ASObject> hold(owner);
            owner->setMember(variable, value);
        }
        return;
    }
    for (int32_t i = withStack.size() - 1; i >= 0; --i) {
        ASObject* object = withStack[i].object.get();
        if (object && object->getMember(name, nullptr)) {
            object->setMember(name, value);
            return;
        }
    }
    const int32_t local = findLocal(name, true);
    if (local >= 0) {
        localVariables[local].value = value;
        return;
    }
    if (target) {
        SwfPtr<ASObject> hold(target);
        hold->setMember(name, value);
        return;
    }
    addLocal(name, value);
}

void ASEnvironment::setTarget(ASObject* object) {
    target = object;
}

void ASEnvironment::setTargetFromValue(const ASValue& value, ASObject* entryTarget) {
    ASObject* found = nullptr;
    if (value.isString()) {
        const SwfString* text = value.getString();
        if (!text || text->empty()) {
            setTarget(entryTarget);
            return;
        }
        found = target ? target->resolvePath(text->c_str()) : nullptr;
    } else if (value.isObject()) {
        found = target ? target->resolveTarget(value) : nullptr;
    } else {
        return;
    }
    if (found && found->isA(CLASS_DISPLAY_CHARACTER)) setTarget(found);
}

ASObject* ASEnvironment::findTargetFromValue(const ASValue& value) const {
    return target ? target->resolveTarget(value) : nullptr;
}

ASObject* ASEnvironment::getCurrentCharacter() const {
    return target && target->isA(CLASS_DISPLAY_CHARACTER) ? target.get() : nullptr;
}

bool ASEnvironment::setMemberOnTarget(const SwfString& name, const ASValue& value) {
    if (!target) return false;
    SwfPtr<ASObject> hold(target);
    return hold->setMember(name, value);
}

bool ASEnvironment::getMemberOnTarget(const SwfString& name, ASValue* value) {
    if (!target) return false;
    SwfPtr<ASObject> hold(target);
    return hold->getMember(name, value);
}

void ASEnvironment::getURL(const char* url, const ASValue& targetValue) {
    loadMovie(this, url, targetValue);
}

namespace {

void markValue(const ASValue& value) {
    if (ASObject* object = value.getObject()) object->mark();
}

void clearStale(ASValue& value, int32_t generation) {
    ASObject* object = value.getObject();
    if (object && object->getGeneration() < generation) value.setUndefined();
}

} // namespace

void ASEnvironment::mark() {
    if (target) target->mark();
    for (const ASLocalVariable& local : localVariables) markValue(local.value);
    for (const ASValue& value : stack) markValue(value);
    for (const ASValue& value : globalRegisters) markValue(value);
    for (const ASValue& value : localRegisters) markValue(value);
}

void ASEnvironment::clearStaleReferences(int32_t generation) {
    if (target && target->getGeneration() < generation) target.reset();
    for (ASLocalVariable& local : localVariables) clearStale(local.value, generation);
    for (ASValue& value : stack) clearStale(value, generation);
    for (ASValue& value : globalRegisters) clearStale(value, generation);
    for (ASValue& value : localRegisters) clearStale(value, generation);
}

} // namespace swfplayer
