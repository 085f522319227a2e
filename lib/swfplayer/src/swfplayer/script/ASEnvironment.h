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
    const ASValue& arg(int32_t n) const;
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
    // The index of the last local of that name (in the current frame only unless allFrames),
    // or -1.
    int32_t findLocal(const SwfString& name, bool allFrames) const;
    // The value of a plain variable name: the with-stack from the innermost entry, the locals
    // of every frame, the target's members, the names this, _root, _level0 and _global, then
    // the global object's members; undefined when none has it. (Paths and the stage object
    // come with the display layer.)
    ASValue getVariable(const SwfString& name, const WithStack& withStack) const;

    SwfArray<ASValue> stack;
    ASValue globalRegisters[4];
    SwfArray<ASValue> localRegisters;
    SwfPtr<ASObject> target;
    SwfArray<ASLocalVariable> localVariables;
    SwfWeakPtr<SwfPlayer> player;
};

} // namespace swfplayer
