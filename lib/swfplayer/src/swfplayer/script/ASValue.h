#pragma once
// The one value type of the script engine: every stack slot, register, variable, member,
// native argument and result. A small tagged union copied by value; the strings, objects and
// accessor pairs it refers to are counted and the value holds one reference on each. A string
// the value made is shared by its copies: a push, a register store or a member write counts it
// instead of copying its characters, and only a sole holder changes it in place.
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace swfplayer {

class ASObject;
class ASFunction;
class ASProperty;
struct NativeCallInfo;

using NativeEntry = void (*)(const NativeCallInfo& fn);

// A number truncated toward zero to 32 bits: NaN gives 0, values beyond the range saturate.
int32_t swf_number_to_int32(double number);

// A counted holder of a text that natives hand back to scripts as a shared string.
class SwfStringObject : public SwfRefCounted {
public:
    SwfStringObject() = default;
    explicit SwfStringObject(const char* text) : text(text) {}
    SwfString text;
};

// The counted text of OWNED_STRING values, shared by the copies of the value that made it.
struct ASOwnedText {
    int32_t refs;
    SwfString text;
};

class ASValue {
public:
    enum Type : int8_t {
        UNDEFINED = 0,
        BOOLEAN = 1,
        NUMBER = 2,
        SHARED_STRING = 3,
        OWNED_STRING = 4,
        OBJECT = 5,   // a null object is the script value null
        PROPERTY = 6,
    };
    // Member flags, carried by the value and copied with it.
    enum Flags : uint8_t {
        DONT_ENUM = 1,
        FLAG_2 = 2,   // set and cleared by scripts; nothing tests it
        READ_ONLY = 4,
    };

    ASValue() = default;
    ASValue(const ASValue& other) {
        if (other.type_ <= NUMBER) {
            copyPlain(other);
        } else if (other.type_ == OWNED_STRING) {
            copyPlain(other);
            ++u_.owned->refs;
        } else {
            *this = other;
        }
    }
    // A move takes the payload as it stands (a bound property is not read) and leaves the
    // source undefined: arrays relocate their elements this way without counting.
    ASValue(ASValue&& other) noexcept
        : type_(other.type_), flags_(other.type_ == UNDEFINED ? 0 : other.flags_), u_(other.u_) {
        other.type_ = UNDEFINED;
        other.flags_ = 0;
        other.u_ = Payload{};
    }
    explicit ASValue(bool b) { setBool(b); }
    explicit ASValue(double n) { setNumber(n); }
    explicit ASValue(int n) { setNumber(n); }
    explicit ASValue(const char* text) { setString(text); }
    explicit ASValue(ASObject* object) { setObject(object); }
    ~ASValue() { release(); }

    // Values that refer to nothing (undefined, booleans, numbers) are copied inline; the others
    // count or copy what they refer to.
    ASValue& operator=(const ASValue& source) {
        if (source.type_ <= NUMBER && type_ <= NUMBER) {
            copyPlain(source);
            return *this;
        }
        return assignCounted(source);
    }
    ASValue& operator=(ASValue&& source) noexcept;
    // operator= for a source that refers to nothing over a value that holds nothing either,
    // inline wherever it is used; false, with nothing done, for every other pair.
    [[gnu::always_inline]] bool assignPlain(const ASValue& source) {
        // One test for both: one more than a plain type (0 to 2) leaves bit 2 clear, one more
        // than any other type (3 to 6) sets it.
        static_assert(UNDEFINED == 0 && BOOLEAN == 1 && NUMBER == 2 && PROPERTY == 6, "the plain types first");
        if ((unsigned(source.type_ + 1) | unsigned(type_ + 1)) & 4u) return false;
        copyPlainWord(source);
        return true;
    }

    // assignPlain over a value the caller knows to hold nothing (undefined, a boolean or a
    // number): only the source is tested.
    [[gnu::always_inline]] bool assignPlainOverPlain(const ASValue& source) {
        if (source.type_ > NUMBER) return false;
        copyPlainWord(source);
        return true;
    }

    Type type() const { return type_; }
    uint8_t flags() const { return flags_; }
    void setFlags(uint8_t flags) { flags_ = flags; }

    bool isUndefined() const { return type_ == UNDEFINED; }
    bool isNull() const { return type_ == OBJECT && !u_.obj.object; }
    bool isBool() const { return type_ == BOOLEAN; }
    bool isNumber() const { return type_ == NUMBER; }
    bool isString() const { return type_ == SHARED_STRING || type_ == OWNED_STRING; }
    bool isObject() const { return type_ == OBJECT; }
    bool isProperty() const { return type_ == PROPERTY; }
    // The object of an OBJECT value (null for other types and for null).
    ASObject* getObject() const { return type_ == OBJECT ? u_.obj.object : nullptr; }
    // The string of both string types (null for other types).
    const SwfString* getString() const {
        return type_ == SHARED_STRING ? u_.shared.string : type_ == OWNED_STRING ? &u_.owned->text : nullptr;
    }
    // The string of an OWNED_STRING value that no copy shares, which may be changed in place
    // (null for every other value).
    SwfString* ownedString() { return type_ == OWNED_STRING && u_.owned->refs == 1 ? &u_.owned->text : nullptr; }

    // Releases what the payload holds; the tag stays, so the caller sets a new one at once.
    void dropRefs();
    // dropRefs for the types that hold something; nothing for the others. The test is inline
    // wherever it is used: most values released hold nothing.
    [[gnu::always_inline]] void release() {
        if (type_ < SHARED_STRING) return;
        releaseCounted();
    }
    void releaseCounted() {
        // A shared string without an owner borrows its text: nothing to release.
        if (type_ == SHARED_STRING && !u_.shared.owner) return;
        if (type_ == OBJECT) {
            // Cleared before the count goes: the object's end may reach back to this value.
            const SwfRefCounted* counted = u_.obj.counted;
            u_.obj = {};
            if (counted) counted->dropRef();
            return;
        }
        dropRefs();
    }

    void setUndefined() {
        release();
        type_ = UNDEFINED;
    }
    // setUndefined with the flags cleared, for a value that refers to nothing (undefined, a
    // boolean or a number): nothing to let go.
    void clearPlain() {
        // The tag and the flags are the first two bytes of the eight before the payload: one
        // store of zeros.
        static_assert(UNDEFINED == 0 && offsetof(ASValue, type_) == 0 && offsetof(ASValue, flags_) == 1 &&
                          offsetof(ASValue, u_) == 8,
                      "the tag, the flags and padding, then the payload; undefined is zero");
        std::memset(static_cast<void*>(this), 0, 8);
    }
    void setNull() { setObject(nullptr); }
    void setBool(bool value) {
        release();
        type_ = BOOLEAN;
        u_.number = 0;
        u_.boolean = value;
    }
    void setNumber(double value) {
        release();
        type_ = NUMBER;
        u_.number = value;
    }
    // An owned copy of the text (null gives the empty string).
    void setString(const char* text);
    void setString(const char* text, int32_t length);
    // An owned string made from the text without copying its characters.
    void takeString(SwfString&& text);
    // An interned string is borrowed; any other is copied.
    void setStringRef(const SwfString& text);
    // The holder's text, holding a reference on the holder.
    void setSharedString(SwfStringObject* holder);
    // A string embedded in any counted object (the owner is counted; null borrows an interned
    // string).
    void setSharedString(SwfRefCounted* owner, const SwfString* text);
    void setWideString(const uint16_t* text);
    void setObject(ASObject* object);
    // A new native function with no player around the entry point.
    void setNativeFunction(NativeEntry entry);
    // A value holding a new native function (as setNativeFunction).
    static ASValue nativeFunction(NativeEntry entry) {
        ASValue value;
        value.setNativeFunction(entry);
        return value;
    }
    // A PROPERTY value over an accessor pair, with a target or none.
    void setProperty(ASProperty* property, ASObject* target);

    // The text of the value: its own string for both string types, else the scratch string
    // filled by the conversion rules.
    const SwfString& toString(SwfString& scratch) const;
    // The characters of a string value; the empty text for every other type.
    const char* toCString() const;
    // The string of a string value; the empty string for every other type (no conversion).
    const SwfString& textOrEmpty() const {
        const SwfString* s = getString();
        return s ? *s : emptyText();
    }
    double toNumber() const { return type_ == NUMBER ? u_.number : convertToNumber(); }
    // toNumber of a value whose type is at most NUMBER (undefined, a boolean or a number), all
    // inline: the register code's number paths take booleans and undefined too.
    [[gnu::always_inline]] double plainNumber() const {
        if (type_ == NUMBER) return u_.number;
        if (type_ == BOOLEAN) return u_.boolean ? 1.0 : 0.0;
        return convertToNumber();   // undefined: the player's own NaN
    }
    // toNumber truncated toward zero to 32 bits (NaN gives 0; values beyond saturate).
    int32_t toInt32() const;
    bool toBool() const;
    // The object when it is a function, else null.
    ASFunction* toFunction() const;
    bool isFunction() const;
    const char* typeOf() const;

    bool equals(const ASValue& other) const;
    bool notEquals(const ASValue& other) const { return !equals(other); }
    bool instanceOf(const ASFunction* constructor) const;
    // A member of the value: the standard members of primitives, an object's own lookup.
    bool getMember(const SwfString& name, ASValue* result) const;

    ASProperty* getProperty() const { return type_ == PROPERTY ? u_.property.property : nullptr; }
    ASObject* getPropertyTarget() const { return type_ == PROPERTY ? u_.property.target : nullptr; }
    void bindPropertyTarget(ASObject* target);
    void callGetter(ASValue* result) const;
    void callSetter(const ASValue& value) const;
    void callGetterWithThis(const ASValue& thisValue, ASValue* result) const;

private:
    // assignPlain's copy: the plain source's tag, flags and payload word over this plain value.
    [[gnu::always_inline]] void copyPlainWord(const ASValue& source) {
        type_ = source.type_;
        // An undefined source gives no flags: the mask is 0 for it, all ones for the others,
        // with no branch.
        flags_ = uint8_t(source.flags_ & -uint8_t(source.type_ != UNDEFINED));
        // A plain payload is its first eight bytes (nothing reads the rest of a plain value):
        // copying those alone lets a read of a number just written take the word as it was
        // stored, where a wider read would wait for the store to land.
        std::memcpy(&u_, &source.u_, sizeof(double));
    }
    static const SwfString& emptyText();
    void becomeOwnedCopy(const SwfString& text);
    ASValue& assignCounted(const ASValue& source);
    double convertToNumber() const;
    // The copy of a value that refers to nothing over one that holds nothing either.
    void copyPlain(const ASValue& source) {
        type_ = source.type_;
        flags_ = source.type_ == UNDEFINED ? 0 : source.flags_;
        u_ = source.u_;
    }

    Type type_ = UNDEFINED;
    uint8_t flags_ = 0;
    union Payload {
        bool boolean;
        double number;
        struct {
            const SwfString* string;
            SwfRefCounted* owner;
        } shared;
        ASOwnedText* owned;
        // The object, and the same object as its counted base, so that copies count it where
        // the object's class is not known.
        struct {
            ASObject* object;
            const SwfRefCounted* counted;
        } obj;
        struct {
            ASObject* target;
            ASProperty* property;
        } property;
    } u_{};
};

// A counted getter and setter pair that PROPERTY values refer to. Each accessor is kept only
// when it is a function object.
class ASProperty : public SwfRefCounted {
public:
    ASProperty(const ASValue& getter, const ASValue& setter);
    ~ASProperty() override;
    ASFunction* getter() const { return getter_.get(); }
    ASFunction* setter() const { return setter_.get(); }

private:
    SwfPtr<ASFunction> getter_;
    SwfPtr<ASFunction> setter_;
};

} // namespace swfplayer
