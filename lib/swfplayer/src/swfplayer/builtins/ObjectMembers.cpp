#include "swfplayer/builtins/ObjectMembers.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/movie/CharacterDefinition.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/ASObject.h"

namespace swfplayer {

namespace {

void setResultBool(const NativeCallInfo& fn, bool value) {
    if (fn.result) fn.result->setBool(value);
}

} // namespace

void object_add_property(const NativeCallInfo& fn) {
    if (fn.argCount != 3 || !fn.thisObject) {
        setResultBool(fn, false);
        return;
    }
    SwfPtr<ASProperty> property(new ASProperty(fn.arg(1), fn.arg(2)));
    // Unbound: each read binds the accessors to the object it started from, and the member
    // holds no reference back to its own object.
    ASValue value;
    value.setProperty(property.get(), nullptr);
    fn.thisObject->setHiddenMember(fn.arg(0).textOrEmpty(), value);
    setResultBool(fn, true);
}

void object_register_class(const NativeCallInfo& fn) {
    setResultBool(fn, false);
    if (fn.argCount != 2 || !fn.environment) return;
    const SwfString& name = fn.arg(0).textOrEmpty();
    ASObject* target = fn.environment->getCurrentCharacter();
    SwfRefCounted* resource =
        target ? static_cast<DisplayCharacter*>(target)->findExportedResource(name) : nullptr;
    if (!resource) {
        swf_log("can't find exported resource '%s'\n", name.c_str());
        return;
    }
    ASObject* function = fn.arg(1).getObject();
    if (!function || !function->isA(CLASS_FUNCTION)) return;
    // Every exported resource is a definition.
    static_cast<CharacterDefinition*>(resource)->setRegisteredClass(function);
    setResultBool(fn, true);
}

void object_has_own_property(const NativeCallInfo& fn) {
    setResultBool(fn, fn.argCount == 1 && fn.thisObject && fn.thisObject->findOwnMember(fn.arg(0).textOrEmpty()));
}

void object_watch(const NativeCallInfo& fn) {
    if (fn.argCount < 2 || !fn.thisObject) {
        setResultBool(fn, false);
        return;
    }
    static const ASValue undefined;
    ASFunction* callback = fn.arg(1).isFunction() ? fn.arg(1).toFunction() : nullptr;
    setResultBool(fn, fn.thisObject->watch(fn.arg(0).textOrEmpty(), callback, fn.argCount > 2 ? fn.arg(2) : undefined));
}

void object_unwatch(const NativeCallInfo& fn) {
    setResultBool(fn, fn.argCount == 1 && fn.thisObject && fn.thisObject->unwatch(fn.arg(0).textOrEmpty()));
}

void object_add_event_listener(const NativeCallInfo&) {}

} // namespace swfplayer
