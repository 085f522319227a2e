#include "swfplayer/builtins/ASArray.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/ActionBuffer.h"
#include "swfplayer/script/Globals.h"
#include "swfplayer/script/StandardMembers.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

ASObject* g_this = nullptr;
std::vector<double> g_args;
int g_calls = 0;
void recordNative(const NativeCallInfo& fn) {
    ++g_calls;
    g_this = fn.thisObject;
    g_args.clear();
    for (int32_t i = 0; i < fn.argCount; ++i) g_args.push_back(fn.arg(i).toNumber());
    if (fn.result) fn.result->setNumber(fn.argCount);
}

TEST(ASFunction, PrototypeMemberAndKinds) {
    SwfPtr<ASCppFunction> native(new ASCppFunction(nullptr, recordNative));
    ASObject* original = native->getFunctionPrototype();
    ASSERT_NE(original, nullptr);
    ASValue v;
    ASSERT_TRUE(native->getMember("PROTOTYPE", &v));
    EXPECT_EQ(v.getObject(), original);
    // A number given as the prototype leaves none: it reads back as null.
    native->setMember("prototype", ASValue(3));
    ASSERT_TRUE(native->getMember("prototype", &v));
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(native->findOwnMember("prototype"), nullptr);
    SwfPtr<ASObject> replacement(new ASObject(nullptr));
    native->setMember("Prototype", ASValue(replacement.get()));
    EXPECT_EQ(native->getFunctionPrototype(), replacement.get());

    char expected[50];
    std::snprintf(expected, sizeof expected, "<function 0x%p>", static_cast<void*>(native.get()));
    EXPECT_STREQ(native->toString(), expected);
    EXPECT_STREQ(native->typeOf(), "function");
    EXPECT_TRUE(native->isA(CLASS_OBJECT) && native->isA(CLASS_FUNCTION) && native->isA(CLASS_CPP_FUNCTION));
    EXPECT_FALSE(native->isA(CLASS_SCRIPT_FUNCTION));

    ActionBuffer code;
    WithStack with;
    SwfPtr<ASScriptFunction> script(new ASScriptFunction(nullptr, code, 0, with));
    EXPECT_TRUE(script->isA(CLASS_SCRIPT_FUNCTION) && script->isA(CLASS_FUNCTION));
    EXPECT_FALSE(script->isA(CLASS_CPP_FUNCTION));
    EXPECT_EQ(script->getOwnerInstance(), script.get());
    EXPECT_TRUE(script->code.sharesBlockWith(code));
    // Script functions read the standard members of functions first.
    initStandardMembers();
    ASSERT_TRUE(script->getMember("call", &v));
    EXPECT_TRUE(v.isFunction());

    // A null entry point is a call that does nothing.
    SwfPtr<ASCppFunction> empty(new ASCppFunction(nullptr, nullptr));
    ASValue result;
    ASValue emptyValue(static_cast<ASObject*>(empty.get()));
    call_function_value(&result, emptyValue, nullptr, ASValue(), 0, 0, "x");
    EXPECT_TRUE(result.isUndefined());
}

TEST(ASFunction, FunctionPrototypeCall) {
    SwfPtr<ASCppFunction> native(new ASCppFunction(nullptr, recordNative));
    SwfPtr<ASObject> o(new ASObject(nullptr));
    ASEnvironment environment;
    // f.call(): no arguments, nothing happens.
    g_calls = 0;
    NativeCallInfo fn;
    ASValue result;
    ASValue self(static_cast<ASObject*>(native.get()));
    fn.result = &result;
    fn.thisObject = native.get();
    fn.thisValue = &self;
    fn.environment = &environment;
    function_call(fn);
    EXPECT_EQ(g_calls, 0);
    EXPECT_TRUE(result.isUndefined());

    // f.call(o, 1, 2): this = o, then 1 and 2 in order.
    environment.push(ASValue(2));
    environment.push(ASValue(1));
    environment.push(ASValue(o.get()));
    fn.argCount = 3;
    fn.firstArgIndex = environment.stackSize() - 1;
    function_call(fn);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_this, o.get());
    EXPECT_EQ(g_args, (std::vector<double>{1, 2}));
    EXPECT_EQ(result.toNumber(), 2);
    EXPECT_EQ(environment.stackSize(), 3);
}

TEST(ASFunction, CallFrameComesAndGoes) {
    // The body runs nothing yet; the frame it would run in is made and taken down around it,
    // and registers beyond the function's are never written.
    swftest::RecordingHost host;
    SwfPtr<SwfPlayer> player(new SwfPlayer);
    ActionBuffer code;
    WithStack with;
    SwfPtr<ASScriptFunction> f(new ASScriptFunction(player.get(), code, 0, with));
    f->isFunction2 = true;
    f->registerCount = 3;
    f->function2Flags = ASScriptFunction::PRELOAD_THIS | ASScriptFunction::PRELOAD_ARGUMENTS | ASScriptFunction::PRELOAD_ROOT |
                        ASScriptFunction::PRELOAD_GLOBAL;
    f->args.resize(2);
    f->args[0].reg = 5;   // beyond registerCount
    f->args[0].name = "p";
    f->args[1].name = "q";

    ASEnvironment environment(player.get());
    ASSERT_TRUE(environment.pushRegisterFrame(2));
    environment.localRegisters[0].setString("caller 0");
    environment.localRegisters[1].setString("caller 1");
    environment.addLocal("outer", ASValue(1));
    environment.push(ASValue("kept"));
    environment.push(ASValue(20));
    environment.push(ASValue(10));
    SwfPtr<ASObject> thisObject(new ASObject(player.get()));
    ASValue thisValue(thisObject.get());
    ASValue result;
    NativeCallInfo fn;
    fn.result = &result;
    fn.thisObject = thisObject.get();
    fn.thisValue = &thisValue;
    fn.environment = &environment;
    fn.argCount = 2;
    fn.firstArgIndex = environment.stackSize() - 1;
    const int32_t holdsBefore = thisObject->getRefCount();
    f->call(fn);
    f->call(fn);

    EXPECT_EQ(environment.registersInUse, 2);
    EXPECT_STREQ(environment.localRegisters[0].toCString(), "caller 0");
    EXPECT_STREQ(environment.localRegisters[1].toCString(), "caller 1");
    // The frame's registers stay for the next call, undefined: this, which register 1 held, is
    // let go at return.
    EXPECT_EQ(thisObject->getRefCount(), holdsBefore);
    EXPECT_GT(environment.localRegisters.size(), 2);
    for (int32_t i = 2; i < environment.localRegisters.size(); ++i) {
        EXPECT_TRUE(environment.localRegisters[i].isUndefined()) << i;
        EXPECT_EQ(environment.localRegisters[i].flags(), 0) << i;
    }
    ASSERT_EQ(environment.localVariables.size(), 1);
    EXPECT_STREQ(environment.localVariables[0].name.c_str(), "outer");
    EXPECT_EQ(environment.stackSize(), 3);
    // Preload registers 1 (this), 2 (arguments) and 3 (root: beyond registerCount 3), and the
    // parameter register 5: logged once for the function, never written.
    EXPECT_EQ(host.lines.size(), 1u) << host.text();
    EXPECT_TRUE(host.logged("register 5")) << host.text();

    // DefineFunction calls (no register model) leave no locals behind either.
    SwfPtr<ASScriptFunction> plain(new ASScriptFunction(player.get(), code, 0, with));
    plain->args.resize(1);
    plain->args[0].name = "a";
    plain->call(fn);
    EXPECT_EQ(environment.localVariables.size(), 1);
    EXPECT_EQ(environment.registersInUse, 2);
}

TEST(ASFunction, EnvironmentLocalsAndVariables) {
    SwfPtr<SwfPlayer> player(new SwfPlayer);
    ASEnvironment environment(player.get());
    environment.addLocal("x", ASValue(1));
    environment.addLocal(SwfString(), ASValue());   // a frame barrier
    EXPECT_EQ(environment.findLocal("x", false), -1);
    EXPECT_EQ(environment.findLocal("x", true), 0);
    environment.setLocal("x", ASValue(2));   // a new local in the inner frame
    EXPECT_EQ(environment.localVariables.size(), 3);
    environment.setLocal("x", ASValue(3));
    EXPECT_EQ(environment.localVariables.size(), 3);
    WithStack none;
    EXPECT_EQ(environment.getVariable("x", none).toNumber(), 3);
    EXPECT_TRUE(environment.getVariable("X", none).isUndefined());   // locals keep their case

    SwfPtr<ASObject> target(new ASObject(player.get()));
    target->setMember("fromTarget", ASValue(4));
    environment.target = target.get();
    player->getGlobal()->setMember("fromGlobal", ASValue(5));
    SwfPtr<ASObject> withObject(new ASObject(player.get()));
    withObject->setMember("x", ASValue(6));
    WithStack with;
    WithStackEntry entry;
    entry.object = withObject.get();
    with.pushBack(entry);
    EXPECT_EQ(environment.getVariable("fromTarget", none).toNumber(), 4);
    EXPECT_EQ(environment.getVariable("fromGlobal", none).toNumber(), 5);
    EXPECT_EQ(environment.getVariable("x", with).toNumber(), 6);
    EXPECT_EQ(environment.getVariable("_GLOBAL", none).getObject(), player->getGlobal());
    EXPECT_TRUE(environment.getVariable("this", none).isNull());   // the target is no display character
    EXPECT_TRUE(environment.getVariable("nowhere", none).isUndefined());
}

} // namespace
