/*
 * Stores, looks up and inherits the named values of script objects, and keeps the references
 * between those objects in step with the player's collector. A read tries the standard members,
 * then the object's own table, then the prototype chain; a write goes to an accessor's setter, or
 * past the watcher and the hook into the table. The in-place lookups skip that path for plain
 * objects and must give the same answer it would. Code that can move entries of the member table
 * or changes the watches sets the layout stamp to 0, which tells caches to forget the places they
 * found. For a collection, marking stamps what can be reached with the current generation, and
 * references to objects with an older stamp are then cleared.
 */
#include "swfplayer/script/ASObject.h"

#include "swfplayer/base/SwfStringTable.h"
#include "swfplayer/base/SwfUtf8.h"
#include "swfplayer/builtins/GlobalFunctions.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/EventRecord.h"
#include "swfplayer/script/StandardMembers.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace swfplayer {

ASObject::ASObject(SwfPlayer* player) : player_(player) {
    if (SwfPlayer* p = player_.get()) {
        p->addToHeap(this);
        inHeap_ = 1;
    }
}

ASObject::~ASObject() {
    swf_destroy(watches_);
    watches_ = nullptr;
    ownerInstance_.reset();
    player_.reset();
    prototype_.reset();
    constructor_.setUndefined();
    swf_destroy(members_);
    members_ = nullptr;
}

SwfPlayer* ASObject::getPlayer() {
    return player_.get();
}

const SwfString* ASObject::internName(const SwfString& name) {
    // An interned name is its own key: the argument's address is returned, and the member table
    // may keep that pointer.
    if (name.isInterned()) return &name;
    if (SwfPlayer* p = getPlayer()) return p->internString(name);
    return swf_global_string_table().intern(name);
}

const char* ASObject::toString() {
    return "[object Object]";
}

// Goes through the virtual toString, so a derived class's text is what gets parsed; text that is
// not a number gives NaN.
double ASObject::toNumber() {
    double value = 0;
    return swf_parseDouble(toString(), &value) ? value : swf_nan();
}

// The pointer leads into the table itself, so it must be looked up again after anything that may
// add or remove members.
ASValue* ASObject::findOwnMember(const SwfString& name) {
    return members_ ? members_->find(name) : nullptr;
}

bool ASObject::isPlainObject() const {
    // Only the base class's own rules are known here: any derived class may read and write
    // its members its own way.
    return &typeid(*this) == &typeid(ASObject);
}

ASValue* ASObject::plainMemberForRead(const SwfString& name) {
    if (!members_ || !isPlainObject()) return nullptr;
    ASValue* own = members_->find(name);
    if (!own || own->isProperty()) return nullptr;
    // The standard members come before the object's own (getMember). An interned name lives
    // until its table ends, which moves the epoch: a miss found for its address stays one
    // while the epoch stands.
    if (!name.isInterned()) return lookupStandardMember(MEMBERS_OBJECT, name, nullptr) ? nullptr : own;
    struct Miss {
        const SwfString* name;
        uint32_t epoch;
    };
    // One small table per thread, with one slot per remembered name. The slot comes from the
    // name's address: quotients 5 and 21 both fall in slot 5 and displace each other, which costs
    // a new lookup and never a wrong answer, since the full address is compared.
    static thread_local Miss misses[16];
    const uint32_t epoch = swf_name_epoch();
    Miss& miss = misses[(reinterpret_cast<uintptr_t>(&name) / sizeof(SwfString)) % 16];
    if (miss.name != &name || miss.epoch != epoch) {
        // A name that is a standard member is not remembered; it is looked up again next time and
        // leaves the slot as it was.
        if (lookupStandardMember(MEMBERS_OBJECT, name, nullptr)) return nullptr;
        miss = Miss{&name, epoch};
    }
    return own;
}

ASValue* ASObject::plainMemberForWrite(const SwfString& name) {
    // The watch table stays once it is made, so an object whose watches were all removed still
    // takes the general way through setMember.
    if (!members_ || watches_ || !isPlainObject()) return nullptr;
    ASValue* own = members_->find(name);
    if (!own || own->isProperty() || (own->flags() & ASValue::READ_ONLY)) return nullptr;
    return own;
}

uint64_t ASObject::takeLayoutStamp() {
    // Stamps are never used twice, so that an object made where a dead one lay cannot show a
    // stamp of the dead one's; players on other threads take theirs from the same count.
    static std::atomic<uint64_t> last{0};
    // The count starts at 0 and 1 is added, so the first stamp is 1 and 0 stays free to mean that
    // none is taken. Relaxed order is enough because the numbers need only be unique; they order
    // no other memory.
    if (layoutStamp_ == 0) layoutStamp_ = last.fetch_add(1, std::memory_order_relaxed) + 1;
    return layoutStamp_;
}

void ASObject::reserveMembers(int32_t n) {
    layoutStamp_ = 0;
    if (!members_) members_ = swf_make<MemberTable>();
    if (members_ && members_->slotCount() < n) members_->setCapacity(n);
}

// Answers true on every path, even when the name cannot be interned or the member is read-only, so
// the result does not tell whether a value was stored.
bool ASObject::setMember(const SwfString& name, const ASValue& incoming) {
    const SwfString* key = internName(name);
    if (!key) return true;
    // The value may live in this object's own table, which the watchers and the hook below
    // can change.
    const ASValue value(incoming);
    ASValue* existing = findOwnMember(*key);
    if (existing && existing->isProperty()) {
        ASValue current;
        // The accessor is fetched through getMember because that binds it to this object; the
        // entry in the table is not bound by this lookup. The write ends with the setter, so
        // neither a watcher nor the hook hears of it.
        if (getMember(*key, &current)) current.callSetter(value);
        return true;
    }
    if (!existing && !inHeap_) addToHeap();

    if (watches_) {
        const ASWatch* found = watches_->find(*key);
        if (found && found->callback) {
            // The callback may unwatch the member or drop the last other reference to this object.
            // The object, the callback and its user data are therefore held here, and the watch
            // entry is not touched after the call.
            SwfPtr<ASObject> self(this);
            SwfPtr<ASFunction> callback(found->callback);
            ASValue userData(found->userData);
            ASEnvironment environment(getPlayer());
            // Arguments are pushed last first, so argument k lies k places below the top: the name
            // is argument 0, the old value 1, the new value 2 and the user data 3. A new member's
            // old value is undefined.
            environment.push(userData);
            environment.push(value);
            ASValue old;
            if (existing) old = *existing;
            environment.push(old);
            ASValue nameValue;
            nameValue.setStringRef(*key);
            environment.push(nameValue);
            ASValue thisValue;
            thisValue.setObject(this);
            ASValue ignored;
            NativeCallInfo fn;
            fn.result = &ignored;
            fn.thisObject = this;
            fn.thisValue = &thisValue;
            fn.environment = &environment;
            fn.argCount = 4;
            fn.firstArgIndex = environment.stackSize() - 1;
            fn.name = key->c_str();
            callback->call(fn);
        }
    }

    onMemberSet(*key, value);

    // Looked up a second time because the callback or the hook may have added, removed or moved
    // members, leaving the earlier pointer stale.
    existing = findOwnMember(*key);
    if (existing) {
        // A read-only member keeps its value, but its watcher and the hook have already run by
        // now.
        if (!(existing->flags() & ASValue::READ_ONLY)) *existing = value;
        return true;
    }
    if (!members_) members_ = swf_make<MemberTable>();
    // Adding an entry can move the others, so places cached under the old stamp end here.
    // Overwriting a value above leaves the stamp alone.
    layoutStamp_ = 0;
    if (members_) members_->add(key, value);
    return true;
}

// A null result makes this a test for existence: the value then lands in a local.
bool ASObject::getMember(const SwfString& name, ASValue* result) {
    // Natives and the object methods come before the object's own members.
    if (lookupStandardMember(MEMBERS_OBJECT, name, result)) return true;
    // The copy is bound in place: assigning a bound property to another value would read it.
    ASValue found;
    ASValue* out = result ? result : &found;
    if (const ASValue* own = findOwnMember(name)) {
        *out = *own;
    } else {
        // Every base-class level binds an accessor to itself on the way back, so the outermost
        // binding is the one that lasts: an accessor found on the prototype of a is bound to the
        // prototype first and to a last.
        ASObject* prototype = getPrototype();
        if (!prototype || !prototype->getMember(name, out)) return false;
    }
    // Accessors run on the object the lookup started from.
    if (out->isProperty()) out->bindPropertyTarget(this);
    return true;
}

bool ASObject::callEventHandler(const EventRecord& event) {
    const SwfString& name = get_event_function_name(event.id);
    if (name.empty()) return false;
    ASValue method;
    if (!getMember(name, &method)) return false;
    // The handler may drop the last other reference to this object, which must outlive the
    // environment and the this value below.
    SwfPtr<ASObject> self(this);
    ASEnvironment environment(getPlayer());
    int32_t count = event.args ? event.args->size() : 0;
    for (int32_t i = count - 1; i >= 0; --i) environment.push((*event.args)[i]);
    ASValue thisValue;
    thisValue.setObject(this);
    ASValue result;
    // A member that is not a function is not called, yet the event still counts as handled.
    call_function_value(&result, method, &environment, thisValue, count, environment.stackSize() - 1, "???");
    return true;
}

// Lists the object's own members; the prototype chain is not walked.
void ASObject::enumerate(SwfArray<ASValue>* names) {
    if (!members_ || !names) return;
    for (auto& entry : *members_) {
        if (entry.value.flags() & ASValue::DONT_ENUM) continue;
        ASValue name;
        name.setStringRef(*entry.key);
        names->pushBack(name);
    }
}

bool ASObject::watch(const SwfString& name, ASFunction* callback, const ASValue& userData) {
    if (!callback) return false;
    // The stamp ends because a cached place would let a write go straight to the value, past the
    // new watcher.
    layoutStamp_ = 0;
    if (!watches_) watches_ = swf_make<WatchTable>();
    if (!watches_) return false;
    ASWatch entry;
    entry.callback = callback;
    entry.userData = userData;
    watches_->set(name, entry);
    return true;
}

bool ASObject::unwatch(const SwfString& name) {
    layoutStamp_ = 0;
    return watches_ && watches_->remove(name);
}

// Run with generation 7, a member holding an object stamped 6 becomes undefined while one stamped
// 7 stays. The member's name remains in the table, so the layout does not change. The owner
// instance is a weak link and needs no clearing.
void ASObject::clearStaleReferences(int32_t generation) {
    if (members_) {
        for (auto& entry : *members_) {
            ASValue& v = entry.value;
            if (ASObject* o = v.getObject()) {
                if (o->generation_ < generation) v.setUndefined();
            } else if (ASObject* target = v.getPropertyTarget()) {
                // The accessor itself stays and loses just its target. Marking does not follow
                // targets, so one that nothing else reaches is unbound here.
                if (target->generation_ < generation) v.bindPropertyTarget(nullptr);
            }
        }
    }
    if (prototype_ && prototype_->generation_ < generation) prototype_.reset();
    if (ASObject* c = constructor_.getObject()) {
        if (c->generation_ < generation) constructor_.setUndefined();
    }
    if (watches_) {
        for (auto& entry : *watches_) {
            ASWatch& w = entry.value;
            // The entry stays with a null callback, which setMember passes over.
            if (w.callback && w.callback->getGeneration() < generation) w.callback = nullptr;
            if (ASObject* o = w.userData.getObject()) {
                if (o->generation_ < generation) w.userData.setUndefined();
            }
        }
    }
}

void ASObject::mark() {
    SwfPlayer* player = getPlayer();
    if (!player) {
        // Without a live player there is no generation to compare with, so the object gets the
        // highest stamp, which no generation exceeds, and what it refers to is not visited.
        generation_ = kGenerationNeverCollected;
        return;
    }
    int32_t current = player->getGeneration();
    if (generation_ >= current) return;
    // Stamped before the descent: when two objects refer to each other, the second visit to the
    // first one finds the current stamp and returns, which ends the recursion.
    generation_ = current;
    if (members_) {
        for (auto& entry : *members_) {
            ASObject* o = entry.value.getObject();
            if (o && o->generation_ < current) o->mark();
        }
    }
    if (prototype_) prototype_->mark();
    if (ASObject* c = constructor_.getObject()) c->mark();
    if (watches_) {
        for (auto& entry : *watches_) {
            if (entry.value.callback) entry.value.callback->mark();
            if (ASObject* o = entry.value.userData.getObject()) o->mark();
        }
    }
}

void ASObject::copyMembersTo(ASObject* target) {
    if (!members_ || !target) return;
    // A snapshot: the target's setters may reach back into this object.
    struct Member {
        const SwfString* name;
        ASValue value;
    };
    SwfArray<Member> snapshot;
    snapshot.reserve(members_->size());
    for (auto& entry : *members_) snapshot.pushBack(Member{entry.key, entry.value});
    SwfPtr<ASObject> self(this);
    // Goes through the target's own setMember, so its setters, watchers and read-only members have
    // their say.
    for (const Member& m : snapshot) target->setMember(*m.name, m.value);
}

void ASObject::dump(SwfString& prefix) {
    prefix.append("  ");
    // This pointer holds until the prefix changes. The prototype's dump appends to the same
    // string, so it comes after the last use.
    const char* p = prefix.c_str();
    std::printf("%s*** object 0x%p ***\n", p, static_cast<void*>(this));
    if (members_) {
        for (auto& entry : *members_) {
            const char* name = entry.key->c_str();
            const ASValue& v = entry.value;
            if (v.isProperty()) {
                ASProperty* property = v.getProperty();
                std::printf("%s%s: <ASProperty 0x%p, target 0x%p, getter 0x%p, setter 0x%p>\n", p, name,
                            static_cast<void*>(property), static_cast<void*>(v.getPropertyTarget()),
                            static_cast<void*>(property ? property->getter() : nullptr),
                            static_cast<void*>(property ? property->setter() : nullptr));
            } else if (ASObject* o = v.getObject()) {
                const char* format = "%s%s: <ASObject 0x%p>\n";
                if (o->isA(CLASS_SCRIPT_FUNCTION)) {
                    format = "%s%s: <ASScriptFunction 0x%p>\n";
                } else if (o->isA(CLASS_CPP_FUNCTION)) {
                    format = "%s%s: <ASCppFunction 0x%p>\n";
                } else if (o->isA(CLASS_FUNCTION)) {
                    format = "%s%s: <as_3_function 0x%p>\n";
                }
                // Member objects are printed by address and not entered, so members that refer
                // back to this object do not recurse.
                std::printf(format, p, name, static_cast<void*>(o));
            } else {
                std::printf("%s%s: %s\n", p, name, v.toCString());
            }
        }
    }
    if (ASObject* prototype = getPrototype()) prototype->dump(prefix);
    prefix.resize(prefix.length() - 2);
}

void ASObject::dump() {
    SwfString prefix;
    dump(prefix);
}

RootMovie* ASObject::getRootMovie() {
    SwfPlayer* player = getPlayer();
    return player ? player->getRootMovie() : nullptr;
}

void ASObject::addToHeap() {
    if (inHeap_) return;
    SwfPlayer* player = getPlayer();
    if (!player) return;
    player->addToHeap(this);
    inHeap_ = 1;
}

void ASObject::setHiddenMember(const SwfString& name, const ASValue& value) {
    ASValue hidden(value);
    hidden.setFlags(ASValue::DONT_ENUM);
    // The virtual setMember does the storing, so a setter, a watcher or a derived class's rule
    // applies here too.
    setMember(name, hidden);
}

ASObject* ASObject::setConstructor(const ASValue& constructorValue) {
    // Getters, setters and watchers can run during the copying, so the object is held until the
    // end.
    SwfPtr<ASObject> self(this);
    SwfPtr<ASObject> fresh(new ASObject(getPlayer()));
    if (!fresh) return nullptr;
    fresh->ownerInstance_ = ownerInstance_;
    prototype_ = fresh;

    // Without a "prototype" object there is nothing to copy in.
    ASValue prototypeValue;
    ASObject* source = nullptr;
    if (ASObject* constructor = constructorValue.getObject()) {
        if (constructor->getMember(SwfString("prototype"), &prototypeValue)) source = prototypeValue.getObject();
    }
    if (source) {
        struct Saved {
            const SwfString* name;
            ASValue value;
        };
        SwfArray<Saved> saved;
        if (members_) {
            saved.reserve(members_->size());
            for (auto& entry : *members_) saved.pushBack(Saved{entry.key, entry.value});
        }
        // The copy lands in this object, not in the fresh prototype, and may overwrite its own
        // values, which is why they were saved. With own x = 1 and a source holding x = 2 and y =
        // 3, the copy gives x = 2 and y = 3, and the loop below brings x back to 1.
        source->copyMembersTo(this);
        for (const Saved& own : saved) {
            ASValue current;
            getMember(*own.name, &current);
            // When the copy put an accessor where a plain value was, the accessor stays and its
            // setter receives the old value.
            if (current.isProperty() && !own.value.isProperty()) {
                current.callSetter(own.value);
            } else if (current.notEquals(own.value)) {
                setMember(*own.name, own.value);
            }
        }
        // This lets instanceOf see one step further: if the source was made by A, the fresh
        // prototype carries A, and the object passes for A as well as for its own constructor.
        if (source->constructor_.isFunction()) fresh->constructor_ = source->constructor_;
    }
    constructor_ = constructorValue;
    return fresh.get();
}

bool ASObject::getConstructor(ASValue* result) const {
    if (!constructor_.isFunction()) return false;
    if (result) *result = constructor_;
    return true;
}

// A script function matches by identity, a native one by its entry point, so two function objects
// wrapping the same entry count as one constructor. A null entry matches nothing.
bool ASObject::instanceOf(const ASFunction* given) {
    if (!given) return false;
    const bool givenScript = given->isA(CLASS_SCRIPT_FUNCTION);
    const bool givenNative = given->isA(CLASS_CPP_FUNCTION);
    NativeEntry givenEntry = givenNative ? static_cast<const ASCppFunction*>(given)->entry() : nullptr;
    for (ASObject* o = this; o; o = o->getPrototype()) {
        ASFunction* constructor = o->constructor_.toFunction();
        if (givenScript && constructor == given) return true;
        if (givenNative && givenEntry) {
            NativeEntry entry = nullptr;
            if (!constructor) {
                // An object with no constructor function counts as made by the standard Object
                // constructor.
                entry = standardConstructors().object;
            } else if (constructor->isA(CLASS_CPP_FUNCTION)) {
                entry = static_cast<ASCppFunction*>(constructor)->entry();
            }
            if (entry == givenEntry) return true;
        }
    }
    return false;
}

ASObject* ASObject::getGlobal() {
    SwfPlayer* player = getPlayer();
    return player ? player->getGlobal() : nullptr;
}

// Takes one step and leaves the rest to the object found: "a/b" reads member "a" here and resolves
// "b" on it. An empty rest is the object itself, so "a/" gives the same as "a", and "/" gives the
// root clip. The result is a bare pointer that is not held for the caller.
ASObject* ASObject::resolvePath(const char* path) {
    if (!path || !*path) return this;
    if (path[0] == '/') {
        RootMovie* root = getRootMovie();
        ASObject* top = root ? root->getRootClip() : nullptr;
        return top ? top->resolvePath(path + 1) : nullptr;
    }
    const char* separator = std::strchr(path, '/');
    if (!separator) {
        separator = std::strchr(path, '.');
        if (separator && separator[1] == '.') separator = nullptr;
    }
    ASValue member;
    if (!separator) {
        if (!getMember(SwfString(path), &member)) return nullptr;
        // A member that exists but holds no object gives null, as a missing one does.
        return member.getObject();
    }
    if (!getMember(SwfString(path, int32_t(separator - path)), &member)) return nullptr;
    ASObject* next = member.getObject();
    if (!next) return nullptr;
    // Getters run by later steps may release this object, so it is held until the rest is
    // resolved.
    SwfPtr<ASObject> hold(next);
    return next->resolvePath(separator + 1);
}

ASObject* ASObject::resolveTarget(const ASValue& value) {
    if (value.isString()) return resolvePath(value.toCString());
    if (value.isObject()) return value.getObject();
    return nullptr;
}

} // namespace swfplayer
