#pragma once
// Function objects: script objects whose call operation runs them. The base carries the
// function's "prototype" object; the native kind wraps an entry point.
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASObject.h"

namespace swfplayer {

class ASFunction : public ASObject {
public:
    // A new plain object of the same player becomes the prototype.
    explicit ASFunction(SwfPlayer* player);
    ~ASFunction() override;

    bool isA(int32_t classId) const override { return classId == CLASS_FUNCTION || ASObject::isA(classId); }
    const char* typeOf() override { return "function"; }

    virtual void call(const NativeCallInfo& fn) = 0;

    ASObject* getFunctionPrototype() const { return prototype_.get(); }
    void setFunctionPrototype(ASObject* prototype) { prototype_ = prototype; }

protected:
    SwfPtr<ASObject> prototype_;
};

class ASCppFunction : public ASFunction {
public:
    ASCppFunction(SwfPlayer* player, NativeEntry entry);

    bool isA(int32_t classId) const override { return classId == CLASS_CPP_FUNCTION || ASFunction::isA(classId); }
    // Runs the entry point with the record unchanged; a null entry does nothing.
    void call(const NativeCallInfo& fn) override;
    NativeEntry entry() const { return entry_; }

private:
    NativeEntry entry_;
};

// Calls a function value from native code: when the value is a function object, its call
// operation runs with a record built from the arguments (this object: the this value's object
// when it is one); otherwise the result stays as it is.
void call_function_value(ASValue* result, const ASValue& function, ASEnvironment* environment,
                         const ASValue& thisValue, int32_t argCount, int32_t firstArgIndex, const char* name);

} // namespace swfplayer
