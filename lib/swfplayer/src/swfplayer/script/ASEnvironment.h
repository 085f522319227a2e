#pragma once
// The environment scripts run in and what a native receives. One environment per sprite
// instance, one per running script function, and temporary ones for the calls the player makes
// itself (accessors, watchers, event handlers).
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/script/ASValue.h"
#include "swfplayer/script/ActionBuffer.h"

#include <cstdint>

namespace swfplayer {

class ASObject;
class ASEnvironment;
class SwfPlayer;

struct ASLocalVariable {
    SwfString name;
    ASValue value;
};

// What a native entry point receives. Argument n is the stack entry firstArgIndex - n, so
// argument 0 is the entry pushed last.
struct NativeCallInfo {
    ASValue* result = nullptr;          // handed over undefined; null when no result is wanted
    ASObject* thisObject = nullptr;     // null for a call on a non-object this
    const ASValue* thisValue = nullptr;
    ASEnvironment* environment = nullptr;
    int32_t argCount = 0;
    int32_t firstArgIndex = 0;
    const char* name = "";

    // Argument n (0-based); callers test n against argCount first.
    inline const ASValue& arg(int32_t n) const;
};

class ASEnvironment {
public:
    explicit ASEnvironment(SwfPlayer* player = nullptr);
    ASEnvironment(const ASEnvironment&) = delete;
    ASEnvironment& operator=(const ASEnvironment&) = delete;
    ~ASEnvironment();

    // The operand stack; its top is the last element.
    void push(const ASValue& value) { stack.pushBack(value); }
    ASValue pop();
    // The value n entries below the top (0 is the top).
    ASValue& top(int32_t n);
    int32_t stackSize() const { return stack.size(); }
    void dropTo(int32_t size) {
        if (size >= 0 && size < stack.size()) stack.resize(size);
    }
    // The player, or null when there is none or it died.
    SwfPlayer* getPlayer() const { return player.get(); }

    // Local variables. An entry with an empty name is a frame barrier: the current frame is
    // the part above the last one. Names compare with case.
    void addLocal(const SwfString& name, const ASValue& value);
    // Assigns the local of that name in the current frame, or adds one.
    void setLocal(const SwfString& name, const ASValue& value);
    // Adds the local (undefined) unless the current frame has one of that name.
    void declareLocal(const SwfString& name);
    // The index of the last local of that name (in the current frame only unless allFrames),
    // or -1.
    int32_t findLocal(const SwfString& name, bool allFrames) const;

    // Divides "/a/b:x" into "/a/b" and "x", and "a.b.x" into "a.b" and "x"; false for a plain
    // name.
    static bool splitPath(const SwfString& name, SwfString* path, SwfString* variable);
    // Whether splitPath finds a path in the name.
    static bool isPath(const SwfString& name);
    // The value of a variable. A path is resolved from the target, else from the global
    // object. A plain name is looked up in the with-stack from the innermost entry (whose
    // index is reported when asked), the locals of every frame, the target's members, the
    // names this, _root, _level0, _global and Stage, then the global object's members;
    // undefined when none has it.
    ASValue getVariable(const SwfString& name, const WithStack& withStack, int32_t* withIndex = nullptr) const;
    // A path sets the member on the character it names (nothing when it names none). A plain
    // name goes to the with-stack object that has the member, else the last local of that
    // name, else the target, else a new local.
    void setVariable(const SwfString& name, const ASValue& value, const WithStack& withStack);

    // The target names are resolved from, and the object scripts set variables on.
    void setTarget(ASObject* object);
    // The empty string returns to the entry target; a path or an object changes the target
    // only when it names a display character.
    void setTargetFromValue(const ASValue& value, ASObject* entryTarget);
    ASObject* findTargetFromValue(const ASValue& value) const;
    // The target when it is a display character, else null.
    ASObject* getCurrentCharacter() const;
    bool setMemberOnTarget(const SwfString& name, const ASValue& value);
    bool getMemberOnTarget(const SwfString& name, ASValue* value);
    // A URL a script asks for in a target: the movie or image is loaded into it.
    void getURL(const char* url, const ASValue& targetValue);

    // The collector's hooks: mark what the environment refers to; let go of objects of a
    // generation older than the given one.
    void mark();
    void clearStaleReferences(int32_t generation);

    SwfArray<ASValue> stack;
    ASValue globalRegisters[4];
    // The registers of the running DefineFunction2 calls: each call's are the last of the first
    // registersInUse elements. The elements from registersInUse on are undefined, kept for the
    // next call's frame, so that a call neither makes nor destroys its values.
    SwfArray<ASValue> localRegisters;
    int32_t registersInUse = 0;
    // Takes n undefined registers for a call's frame; false (nothing taken) when there is no
    // memory for them.
    bool pushRegisterFrame(int32_t n) {
        const int32_t need = registersInUse + n;
        if (need > localRegisters.size() && !localRegisters.resize(need)) return false;
        registersInUse = need;
        return true;
    }
    // Gives back the last n registers taken, undefined again from the top down: what they held
    // is let go at once, as if they were destroyed.
    void popRegisterFrame(int32_t n) {
        clearRegisterFrame(n);
        registersInUse -= n;
    }
    // Makes the last n registers taken undefined again, as a frame given back and taken anew
    // would have them, without giving them back. The caller may know the frame's first
    // `untouched` registers (the last elements) to be undefined still: they are skipped.
    void clearRegisterFrame(int32_t n, int32_t untouched = 0) {
        // Mostly numbers and the like, which refer to nothing: cleared in place until the first
        // value that refers to something, whose end could reach back here.
        ASValue* const frame = localRegisters.data() + registersInUse - n;
        for (ASValue* value = frame + n - untouched; value != frame;) {
            if (value[-1].type() > ASValue::NUMBER) {
                clearRegistersFrom(n, int32_t(value - frame));
                return;
            }
            (--value)->clearPlain();
        }
    }
    // The rest of clearRegisterFrame(n) from its first `left` registers down.
    void clearRegistersFrom(int32_t n, int32_t left);
    // The register count of the innermost running DefineFunction2 call: its registers are the
    // last this many (plus one) elements of those in use, and a number at or above it names no
    // register of the call.
    int32_t functionRegisterCount = 0;
    SwfPtr<ASObject> target;
    SwfArray<ASLocalVariable> localVariables;
    // How many of localVariables addLocal made (the others are frame barriers). While none, a
    // name lookup has no local to find and does not walk the frames; a call frame puts the
    // count back as it takes its locals down.
    int32_t addedLocals = 0;
    SwfWeakPtr<SwfPlayer> player;
};

// What an argument read outside the stack gives: a caller's fault, read as undefined rather
// than as memory that is not a value.
extern const ASValue kUndefinedArgument;

// Inline: a script call reads each of its arguments through it.
const ASValue& NativeCallInfo::arg(int32_t n) const {
    if (!environment) return kUndefinedArgument;
    const int32_t index = firstArgIndex - n;
    if (!environment->stack.inRange(index)) return kUndefinedArgument;
    return environment->stack[index];
}

} // namespace swfplayer
