#pragma once
// The base of every script object: plain objects, functions, arrays, built-in class instances
// and display characters. It owns a table of named values, knows its constructor and
// prototype, supports watchers, and takes part in its player's collector through a weak link
// to the player and a generation stamp. Derived classes give themselves properties, numbered
// elements and their own conversions through the virtual operations.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/script/ASValue.h"

#include <cstdint>

namespace swfplayer {

class ASEnvironment;
class ASFunction;
class RootMovie;
class SwfPlayer;
struct EventRecord;

// Class ids of the is-a test. Each class answers true for its own id and its bases' ids.
enum ClassId : int32_t {
    CLASS_OBJECT = 0,
    CLASS_DISPLAY_CHARACTER = 1,
    CLASS_SPRITE = 2,
    CLASS_GENERIC_CHARACTER = 3,
    CLASS_FUNCTION = 4,
    CLASS_CPP_FUNCTION = 5,
    CLASS_SCRIPT_FUNCTION = 6,
    CLASS_AS3_FUNCTION = 7,
    CLASS_VIDEO = 14,
    CLASS_KEY = 15,
    CLASS_ARRAY = 16,
    CLASS_COLOR = 17,
    CLASS_SOUND = 18,
    CLASS_STAGE = 21,
    CLASS_SELECTION = 24,
    CLASS_POINT = 25,
    CLASS_MATRIX = 26,
    CLASS_TRANSFORM = 27,
    CLASS_COLOR_TRANSFORM = 28,
    CLASS_NET_CONNECTION = 29,
    CLASS_LOCAL_CONNECTION = 30,
    CLASS_LISTENER_LIST = 31,
    CLASS_DATE = 32,
    CLASS_EDIT_TEXT = 33,
    CLASS_TEXT_FORMAT = 36,
    CLASS_STYLE_SHEET = 37,
    CLASS_MOVIE_CLIP_LOADER = 38,
    CLASS_TIMER = 39,
    CLASS_EVENTS = 41,
    CLASS_MOUSE_EVENT = 42,
};

// A watch on a member. It holds its callback: scripts usually pass a function literal that
// nothing else keeps.
struct ASWatch {
    SwfPtr<ASFunction> callback;
    ASValue userData;
};

class ASObject : public SwfRefCounted {
public:
    using MemberTable = SwfHash<const SwfString*, ASValue, SwfStringNoCaseTraits>;
    using WatchTable = SwfHash<SwfString, ASWatch, SwfStringNoCaseTraits>;
    static constexpr int32_t kGenerationNeverCollected = INT32_MAX;

    // Made with a live player, the object goes into its heap at once (which counts it).
    explicit ASObject(SwfPlayer* player);
    ~ASObject() override;

    virtual bool isA(int32_t classId) const { return classId == CLASS_OBJECT; }
    // Static text, or null when the object has none.
    virtual const char* toString();
    virtual double toNumber();
    virtual bool toBool() { return true; }
    virtual const char* typeOf() { return "object"; }
    virtual bool setMember(const SwfString& name, const ASValue& value);
    virtual bool getMember(const SwfString& name, ASValue* result);
    virtual bool setMemberByIndex(int32_t, const ASValue&) { return false; }
    virtual bool getMemberByIndex(int32_t, ASValue*) { return false; }
    virtual bool callEventHandler(const EventRecord& event);
    // Appends the names of the members without DONT_ENUM, as strings borrowing the names.
    virtual void enumerate(SwfArray<ASValue>* names);
    virtual ASObject* getPrototype() { return prototype_.get(); }
    virtual bool watch(const SwfString& name, ASFunction* callback, const ASValue& userData);
    virtual bool unwatch(const SwfString& name);
    virtual void clearStaleReferences(int32_t generation);
    virtual void mark();
    virtual void copyMembersTo(ASObject* target);
    virtual void dump(SwfString& prefix);
    virtual void dump();
    virtual RootMovie* getRootMovie();
    virtual ASEnvironment* getEnvironment() { return nullptr; }
    // The environment the functions this object defined run in when called; null: the caller's.
    virtual ASEnvironment* environmentOfItsFunctions() { return nullptr; }
    virtual void advance(float) {}
    virtual void onMemberSet(const SwfString&, const ASValue&) {}

    // Puts the object in its live player's heap once (a dead player link is dropped).
    void addToHeap();
    // Sets the value with DONT_ENUM.
    void setHiddenMember(const SwfString& name, const ASValue& value);
    // Makes the object an instance of the constructor: a fresh prototype, the constructor's
    // "prototype" members copied in under the object's own. The new prototype.
    ASObject* setConstructor(const ASValue& constructorValue);
    // Copies the constructor value into result when it is a function.
    bool getConstructor(ASValue* result) const;
    void setConstructorValue(const ASValue& value) { constructor_ = value; }
    const ASValue& constructorValue() const { return constructor_; }
    bool instanceOf(const ASFunction* constructorFunction);
    ASObject* getGlobal();
    // A dotted or slashed path from this object ("a.b", "a/b", "/a" from the root movie's top
    // sprite, "..x" the member ".." then "x"); null when a step is missing.
    ASObject* resolvePath(const char* path);
    ASObject* resolveTarget(const ASValue& value);

    // The live player, or null (a dead link is dropped).
    SwfPlayer* getPlayer();
    void setPrototype(ASObject* prototype) { prototype_ = prototype; }
    ASObject* getOwnerInstance() { return ownerInstance_.get(); }
    void setOwnerInstance(ASObject* owner) { ownerInstance_ = owner; }
    int32_t getGeneration() const { return generation_; }
    void setGeneration(int32_t generation) { generation_ = generation; }
    bool isInHeap() const { return inHeap_ != 0; }

    // The member table (null before the first member) and direct member access for the
    // derived classes' own rules.
    // Handing the table out may change its layout: cached places in it are forgotten.
    MemberTable* members() {
        layoutStamp_ = 0;
        return members_;
    }
    ASValue* findOwnMember(const SwfString& name);
    // The member a script's read of the name finds in place, when nothing but the table itself
    // decides it: the object is a plain one (no class of its own rules), the name is none of the
    // standard members, and the object's own member of that name holds a value rather than an
    // accessor. Null in every other case, which the virtual getMember answers.
    ASValue* plainMemberForRead(const SwfString& name);
    // The same for a write: also no watch on the object, and the member is not read-only, so
    // that the write is a plain assignment to the returned value.
    ASValue* plainMemberForWrite(const SwfString& name);
    // A number naming this object together with the layout of its member table and its watches,
    // unique over the process's whole run: while an object shows the stamp a cache took, every
    // member the cache found lies where it was found, and no watch has come or gone. Adding a
    // member, reserving room, watching, unwatching or handing the table out ends the stamp; the
    // next request takes a fresh one. A value at a member changes without ending it (a cache
    // reads the type and the flags where the member lies).
    uint64_t layoutStamp() const { return layoutStamp_; }
    uint64_t takeLayoutStamp();
    int32_t memberCount() const { return members_ ? members_->size() : 0; }
    // Room for n members without growing.
    void reserveMembers(int32_t n);

protected:
    // The interned form of a name: the player's table, else the process's.
    const SwfString* internName(const SwfString& name);

private:
    bool isPlainObject() const;

    MemberTable* members_ = nullptr;
    ASValue constructor_;
    WatchTable* watches_ = nullptr;
    SwfWeakPtr<ASObject> ownerInstance_;
    SwfPtr<ASObject> prototype_;
    SwfWeakPtr<SwfPlayer> player_;
    int32_t generation_ = 0;
    uint8_t inHeap_ = 0;
    // 0: none taken since the last change of layout.
    uint64_t layoutStamp_ = 0;
};

} // namespace swfplayer
