/*
 * Gives a script value its text, object or accessor pair, converts it to text, number or boolean,
 * compares it, and runs getters and setters. Most setters take or build the new payload first,
 * then call dropRefs on the old one, then write tag and payload together, because dropRefs leaves
 * the old tag standing. Conversions switch on the tag; a PROPERTY value runs its getter through
 * callGetter into a fresh undefined value and converts that instead. Owned text is shared by count
 * between copies and changed in place only while one value holds it.
 */
#include "swfplayer/script/ASValue.h"

#include "swfplayer/base/SwfUtf8.h"
#include "swfplayer/builtins/GlobalFunctions.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/StandardMembers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace swfplayer {

namespace {

// The count starts at 1, which belongs to the value that stores the pointer. Null means the
// allocation failed; callers then make their value UNDEFINED.
ASOwnedText* newOwnedString(const SwfString& text) {
    void* block = swf_new(sizeof(ASOwnedText));
    return block ? ::new (block) ASOwnedText{1, text} : nullptr;
}

ASOwnedText* newOwnedString(SwfString&& text) {
    void* block = swf_new(sizeof(ASOwnedText));
    return block ? ::new (block) ASOwnedText{1, static_cast<SwfString&&>(text)} : nullptr;
}

// Two holders leave 1 after the decrement and the text stays; the last one reaches 0. The text was
// built by placement new in a block from swf_new, so the destructor is called by hand before the
// block goes back to swf_free.
void releaseOwnedString(ASOwnedText* s) {
    if (!s || --s->refs > 0) return;
    s->~ASOwnedText();
    swf_free(s);
}

// The whole text read as a number: NaN when nothing is read or characters remain.
double parseWholeNumber(const char* text) {
    double value = 0;
    return swf_parseDouble(text, &value) ? value : swf_nan();
}

} // namespace

// textOrEmpty hands this out by reference, so the string has to outlive every call; a
// function-local static does.
const SwfString& ASValue::emptyText() {
    static const SwfString empty;
    return empty;
}

void ASValue::dropRefs() {
    switch (type_) {
    case SHARED_STRING:
        if (u_.shared.owner) u_.shared.owner->dropRef();
        u_.shared.owner = nullptr;
        u_.shared.string = nullptr;
        break;
    case OWNED_STRING:
        releaseOwnedString(u_.owned);
        u_.owned = nullptr;
        break;
    case OBJECT:
        if (const SwfRefCounted* counted = u_.obj.counted) {
            u_.obj = {};
            counted->dropRef();
        }
        break;
    case PROPERTY: {
        // Both fields are emptied before either count goes down. Destroying the property or the
        // target can run other code, and if that reaches this value it finds nothing left to
        // release a second time.
        ASProperty* property = u_.property.property;
        ASObject* target = u_.property.target;
        u_.property.property = nullptr;
        u_.property.target = nullptr;
        if (property) property->dropRef();
        if (target) target->dropRef();
        break;
    }
    default:
        break;
    }
}

// Reached when either side is more than a plain value. The source's flags are applied at the end
// for every type except UNDEFINED, which clears them and returns early.
ASValue& ASValue::assignCounted(const ASValue& source) {
    if (this == &source) return *this;
    const uint8_t newFlags = source.flags_;
    // Whatever the new value needs is counted or copied before the old payload goes: the
    // source may live inside an object that only this value keeps alive.
    switch (source.type_) {
    case UNDEFINED:
        dropRefs();
        type_ = UNDEFINED;
        flags_ = 0;
        return *this;
    case BOOLEAN:
    case NUMBER:
        dropRefs();
        type_ = source.type_;
        u_ = source.u_;
        break;
    case SHARED_STRING:
        if (source.u_.shared.owner) {
            source.u_.shared.owner->addRef();
            dropRefs();
            type_ = SHARED_STRING;
            u_.shared = source.u_.shared;
            break;
        }
        // With no owner, nothing counted keeps the text alive for this value. An interned string
        // may still be borrowed by its pointer; any other text is copied into an owned string.
        if (source.u_.shared.string->isInterned()) {
            dropRefs();
            type_ = SHARED_STRING;
            u_.shared.string = source.u_.shared.string;
            u_.shared.owner = nullptr;
        } else {
            becomeOwnedCopy(*source.u_.shared.string);
        }
        break;
    case OWNED_STRING:
        // Both values already share this text and both are counted, so only the flags change.
        if (type_ == OWNED_STRING && u_.owned == source.u_.owned) break;
        ++source.u_.owned->refs;
        dropRefs();
        type_ = OWNED_STRING;
        u_.owned = source.u_.owned;
        break;
    case OBJECT:
        // Also covers null over null, where both object pointers are null.
        if (type_ == OBJECT && u_.obj.object == source.u_.obj.object) break;
        if (source.u_.obj.counted) source.u_.obj.counted->addRef();
        dropRefs();
        type_ = OBJECT;
        u_.obj = source.u_.obj;
        break;
    case PROPERTY: {
        // These two hold the pair and its target through dropRefs and through the getter call,
        // whatever happens to the source meanwhile.
        SwfPtr<ASProperty> property(source.u_.property.property);
        SwfPtr<ASObject> target(source.u_.property.target);
        dropRefs();
        if (target) {
            // Copying a bound property copies its current value; a getter that gives
            // nothing leaves undefined, never a stale tag over an emptied payload.
            type_ = UNDEFINED;
            // The getter runs from a temporary because its result goes into this value. The flags
            // set afterwards are those of the source, not those of the getter's result.
            ASValue bound;
            bound.setProperty(property.get(), target.get());
            bound.callGetter(this);
        } else {
            // Without a target there is nothing to read from, so the pair itself is copied and no
            // getter runs. The extra reference belongs to this value; the local pointer drops its
            // own on return.
            type_ = PROPERTY;
            u_.property.target = nullptr;
            u_.property.property = property.get();
            if (property) property->addRef();
        }
        break;
    }
    }
    flags_ = newFlags;
    return *this;
}

// The source's reference changes hands without any counting, and a bound property arrives unread,
// where a copy would run its getter.
ASValue& ASValue::operator=(ASValue&& source) noexcept {
    if (this == &source) return *this;
    // The payload is taken before the old one goes: the source may live inside an object
    // that only this value keeps alive.
    const Type type = source.type_;
    const uint8_t flags = type == UNDEFINED ? 0 : source.flags_;
    const Payload payload = source.u_;
    source.type_ = UNDEFINED;
    source.flags_ = 0;
    source.u_ = Payload{};
    dropRefs();
    type_ = type;
    flags_ = flags;
    u_ = payload;
    return *this;
}

// Makes this value hold its own copy of the text. If the text is already this value's own, nothing
// is done, even when copies share it.
void ASValue::becomeOwnedCopy(const SwfString& text) {
    if (type_ == OWNED_STRING && &u_.owned->text == &text) return;
    // A sole holder reuses its block. With two holders ownedString gives null, so a new block is
    // made and the other value keeps the old text.
    if (SwfString* own = ownedString()) {
        *own = text;
        return;
    }
    // Copied before dropRefs, since the text may belong to the payload about to be released.
    ASOwnedText* copy = newOwnedString(text);
    dropRefs();
    type_ = copy ? OWNED_STRING : UNDEFINED;
    u_.owned = copy;
}

void ASValue::setString(const char* text) {
    if (SwfString* own = ownedString()) {
        *own = text ? text : "";
        return;
    }
    takeString(SwfString(text ? text : ""));
}

void ASValue::setString(const char* text, int32_t length) {
    if (SwfString* own = ownedString()) {
        own->assign(text, length);
        return;
    }
    takeString(SwfString(text, length));
}

// As becomeOwnedCopy, but the characters are moved. A failed allocation leaves the value UNDEFINED
// with a null pointer.
void ASValue::takeString(SwfString&& text) {
    if (SwfString* own = ownedString()) {
        *own = static_cast<SwfString&&>(text);
        return;
    }
    // A fresh string has no hash to carry; moving it in spares the copy's hashing pass.
    ASOwnedText* owned = newOwnedString(static_cast<SwfString&&>(text));
    dropRefs();
    type_ = owned ? OWNED_STRING : UNDEFINED;
    u_.owned = owned;
}

void ASValue::setStringRef(const SwfString& text) {
    if (text.isInterned()) {
        dropRefs();
        type_ = SHARED_STRING;
        u_.shared.string = &text;
        u_.shared.owner = nullptr;
        return;
    }
    becomeOwnedCopy(text);
}

void ASValue::setSharedString(SwfStringObject* holder) {
    if (!holder) {
        setString("");
        return;
    }
    setSharedString(holder, &holder->text);
}

// A null text gives an empty owned string. With a null owner only the pointer is stored, so the
// text must outlive this value.
void ASValue::setSharedString(SwfRefCounted* owner, const SwfString* text) {
    if (!text) {
        setString("");
        return;
    }
    // Counted before the old payload goes: if this value held the last reference on the same
    // owner, the other order would destroy the owner and the text inside it.
    if (owner) owner->addRef();
    dropRefs();
    type_ = SHARED_STRING;
    u_.shared.string = text;
    u_.shared.owner = owner;
}

void ASValue::setWideString(const uint16_t* text) {
    SwfString converted;
    converted.setUtf16(text);
    becomeOwnedCopy(converted);
}

// A null object is stored as an OBJECT with both pointers null, which is the script value null.
// The two pointers must be set together, because lookups use one and counting uses the other.
void ASValue::setObject(ASObject* object) {
    if (type_ == OBJECT && u_.obj.object == object) return;
    if (object) object->addRef();
    dropRefs();
    type_ = OBJECT;
    u_.obj.object = object;
    u_.obj.counted = object;
}

void ASValue::setNativeFunction(NativeEntry entry) {
    setObject(new ASCppFunction(nullptr, entry));
}

// A null target makes an unbound pair, which assignCounted copies as a pair rather than reading.
void ASValue::setProperty(ASProperty* property, ASObject* target) {
    if (property) property->addRef();
    if (target) target->addRef();
    dropRefs();
    type_ = PROPERTY;
    u_.property.property = property;
    u_.property.target = target;
}

// The reference returned is either this value's own string or the scratch, so it is good only
// while both last and this value is unchanged.
const SwfString& ASValue::toString(SwfString& scratch) const {
    switch (type_) {
    case UNDEFINED:
        scratch = "undefined";
        return scratch;
    case BOOLEAN:
        scratch = u_.boolean ? "true" : "false";
        return scratch;
    case NUMBER: {
        // Tested by hand because printf spells NaN in lower case, and not the same way on every
        // platform.
        if (std::isnan(u_.number)) {
            scratch = "NaN";
            return scratch;
        }
        char text[50];
        // Fourteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3, and 3.0 as 3.
        // Large values turn to exponent form, so 1e14 prints as 1e+14.
        std::snprintf(text, sizeof text, "%.14g", u_.number);
        scratch = text;
        return scratch;
    }
    case SHARED_STRING:
    case OWNED_STRING:
        return *getString();
    case OBJECT: {
        if (!u_.obj.object) {
            scratch = "null";
            return scratch;
        }
        const char* text = u_.obj.object->toString();
        if (text) scratch = text;
        return scratch;
    }
    case PROPERTY: {
        ASValue value;
        callGetter(&value);
        // The inner call may return a string inside the local value or the temporary. Both end
        // with this block, so the text is copied into the scratch. A getter that gives nothing
        // yields "undefined".
        SwfString temporary;
        scratch = value.toString(temporary);
        return scratch;
    }
    }
    return scratch;
}

// Casting a double outside the int32_t range is undefined in C++, so the ends are handled before
// the cast. 3.9 gives 3, -3.9 gives -3, and 4294967296.0 gives 2147483647.
int32_t swf_number_to_int32(double number) {
    if (std::isnan(number)) return 0;
    if (number >= 2147483647.0) return INT32_MAX;
    if (number <= -2147483648.0) return INT32_MIN;
    return int32_t(number);
}

// Undefined and null convert to NaN first and so end as 0.
int32_t ASValue::toInt32() const {
    return type_ == NUMBER ? swf_number_to_int32(u_.number) : swf_number_to_int32(toNumber());
}

// The pointer belongs to the value's string and must not be kept past a change to the value.
const char* ASValue::toCString() const {
    const SwfString* s = getString();
    return s ? s->c_str() : "";
}

// toNumber answers NUMBER values inline and calls this for the rest. Null and undefined both give
// NaN, not 0.
double ASValue::convertToNumber() const {
    switch (type_) {
    case UNDEFINED:
        return swf_nan();
    case BOOLEAN:
        return u_.boolean ? 1.0 : 0.0;
    case NUMBER:
        return u_.number;
    case SHARED_STRING:
    case OWNED_STRING:
        return parseWholeNumber(getString()->c_str());
    case OBJECT:
        return u_.obj.object ? u_.obj.object->toNumber() : swf_nan();
    case PROPERTY: {
        ASValue value;
        callGetter(&value);
        return value.toNumber();
    }
    }
    return 0;
}

bool ASValue::toBool() const {
    switch (type_) {
    case BOOLEAN:
        return u_.boolean;
    case NUMBER:
        return !(u_.number == 0.0);
    case SHARED_STRING:
    case OWNED_STRING:
        // Only emptiness counts, so the strings "0" and "false" are both true.
        return !getString()->empty();
    case OBJECT:
        return u_.obj.object ? u_.obj.object->toBool() : false;
    case PROPERTY: {
        ASValue value;
        callGetter(&value);
        return value.toBool();
    }
    default:
        return false;
    }
}

// The isA test is what makes the downcast valid; the class is never assumed from the tag alone.
ASFunction* ASValue::toFunction() const {
    if (type_ == OBJECT && u_.obj.object && u_.obj.object->isA(CLASS_FUNCTION)) return static_cast<ASFunction*>(u_.obj.object);
    return nullptr;
}

bool ASValue::isFunction() const {
    return type_ == OBJECT && u_.obj.object && u_.obj.object->isA(CLASS_FUNCTION);
}

const char* ASValue::typeOf() const {
    switch (type_) {
    case UNDEFINED:
        return "undefined";
    case BOOLEAN:
        return "boolean";
    case NUMBER:
        return "number";
    case SHARED_STRING:
    case OWNED_STRING:
        return "string";
    case OBJECT:
        return u_.obj.object ? u_.obj.object->typeOf() : "null";
    case PROPERTY: {
        ASValue value;
        callGetter(&value);
        return value.typeOf();
    }
    }
    return "";
}

bool ASValue::equals(const ASValue& other) const {
    switch (type_) {
    case UNDEFINED:
        // Undefined and null equal each other; the OBJECT case below holds the other half of this
        // rule.
        return other.type_ == UNDEFINED || other.isNull();
    case BOOLEAN:
        if (other.type_ == BOOLEAN) return u_.boolean == other.u_.boolean;
        if (other.type_ == NUMBER) return u_.boolean == other.toBool();
        if (other.isString()) return toNumber() == other.toNumber();
        return false;
    case NUMBER:
        // A string is compared by its number, so 5 equals "5". Text that is not a number becomes
        // NaN, which equals nothing, itself included.
        if (other.type_ == BOOLEAN || other.type_ == NUMBER || other.isString()) return u_.number == other.toNumber();
        return false;
    case SHARED_STRING:
    case OWNED_STRING:
        if (other.type_ == BOOLEAN || other.type_ == NUMBER) return toNumber() == other.toNumber();
        if (other.isString()) {
            const SwfString* a = getString();
            const SwfString* b = other.getString();
            // Copies that share one text have the same pointer, which settles the answer without
            // comparing characters.
            return a == b || a->equals(*b);
        }
        return false;
    case OBJECT:
        // Objects are equal only by identity, never by content.
        if (other.type_ == OBJECT) return u_.obj.object == other.u_.obj.object;
        return !u_.obj.object && other.type_ == UNDEFINED;
    case PROPERTY: {
        ASValue value;
        callGetter(&value);
        return value.equals(other);
    }
    }
    return false;
}

// Primitives have no object to ask, so the constructor is recognised by its native entry point. A
// number is an instance of the number constructor and of the object constructor, and of nothing
// else.
bool ASValue::instanceOf(const ASFunction* constructor) const {
    if (!constructor || type_ == UNDEFINED || type_ >= PROPERTY) return false;
    if (type_ == OBJECT) return u_.obj.object ? u_.obj.object->instanceOf(constructor) : false;
    if (!constructor->isA(CLASS_CPP_FUNCTION)) return false;
    NativeEntry entry = static_cast<const ASCppFunction*>(constructor)->entry();
    if (!entry) return false;
    const StandardConstructors& known = standardConstructors();
    // Undefined, objects and properties have returned by now, so what is neither boolean nor
    // number is one of the two string types.
    NativeEntry own = type_ == BOOLEAN ? known.boolean : type_ == NUMBER ? known.number : known.string;
    return entry == own || entry == known.object;
}

// A PROPERTY value is not read here and reports no member, as do undefined and null.
bool ASValue::getMember(const SwfString& name, ASValue* result) const {
    switch (type_) {
    case BOOLEAN:
        return lookupStandardMember(MEMBERS_BOOLEAN, name, result);
    case NUMBER:
        return lookupStandardMember(MEMBERS_NUMBER, name, result);
    case SHARED_STRING:
    case OWNED_STRING:
        return lookupStandardMember(MEMBERS_STRING, name, result);
    case OBJECT:
        return u_.obj.object ? u_.obj.object->getMember(name, result) : false;
    default:
        return false;
    }
}

// The new target is counted and stored before the old one is dropped, so code run by the old
// object's end sees the finished binding. A null target unbinds the pair.
void ASValue::bindPropertyTarget(ASObject* target) {
    if (type_ != PROPERTY || u_.property.target == target) return;
    if (target) target->addRef();
    ASObject* old = u_.property.target;
    u_.property.target = target;
    if (old) old->dropRef();
}

// With no getter the result is left untouched. The conversions rely on this by passing a fresh
// value, which then reads as undefined.
void ASValue::callGetter(ASValue* result) const {
    if (type_ != PROPERTY || !u_.property.property || !u_.property.property->getter()) return;
    // The accessors may change this value (it can be the result): hold what the call needs.
    SwfPtr<ASProperty> property(u_.property.property);
    SwfPtr<ASObject> target(u_.property.target);
    SwfPtr<ASFunction> getter(property->getter());
    ASEnvironment environment(target ? target->getPlayer() : nullptr);
    // The getter receives its target both as an object and as a value; with no target, the value
    // form is null.
    ASValue thisValue;
    thisValue.setObject(target.get());
    NativeCallInfo fn;
    fn.result = result;
    fn.thisObject = target.get();
    fn.thisValue = &thisValue;
    fn.environment = &environment;
    fn.name = "get";
    getter->call(fn);
}

// Does nothing when the pair has no setter, so an assignment to such a property is dropped
// silently.
void ASValue::callSetter(const ASValue& value) const {
    if (type_ != PROPERTY || !u_.property.property || !u_.property.property->setter()) return;
    SwfPtr<ASProperty> property(u_.property.property);
    SwfPtr<ASObject> target(u_.property.target);
    SwfPtr<ASFunction> setter(property->setter());
    ASEnvironment environment(target ? target->getPlayer() : nullptr);
    environment.push(value);
    ASValue thisValue;
    thisValue.setObject(target.get());
    NativeCallInfo fn;
    fn.thisObject = target.get();
    fn.thisValue = &thisValue;
    fn.environment = &environment;
    fn.argCount = 1;
    // The argument is passed by its place on the environment's stack; just after the push, that is
    // the top entry, size minus one.
    fn.firstArgIndex = environment.stackSize() - 1;
    fn.name = "set";
    setter->call(fn);
}

// The caller chooses the receiver and any bound target is ignored. A primitive receiver has no
// object, so thisObject is null and the getter can see it only through thisValue. No environment
// is set up for this call.
void ASValue::callGetterWithThis(const ASValue& thisValue, ASValue* result) const {
    if (type_ != PROPERTY || !u_.property.property || !u_.property.property->getter()) return;
    SwfPtr<ASProperty> property(u_.property.property);
    SwfPtr<ASFunction> getter(property->getter());
    NativeCallInfo fn;
    fn.result = result;
    fn.thisObject = thisValue.getObject();
    fn.thisValue = &thisValue;
    fn.name = "get";
    getter->call(fn);
}

// An accessor that is not a function stays null, which callGetter and callSetter test for. Passing
// undefined as the setter therefore gives a property that can be read but not written.
ASProperty::ASProperty(const ASValue& getter, const ASValue& setter) {
    if (getter.isFunction()) getter_ = getter.toFunction();
    if (setter.isFunction()) setter_ = setter.toFunction();
}

// Defined here because letting go of the accessors needs the full ASFunction class, which the
// header only declares.
ASProperty::~ASProperty() = default;

} // namespace swfplayer
