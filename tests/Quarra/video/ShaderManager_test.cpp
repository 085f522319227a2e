/*
 * Drives the null shader manager through a driver that has no device, checking what it registers,
 * caches, releases and where it looks for files. A shader is registered by name in a table that
 * hands out its id, and the table node also caches the shader's binding. Reference counts decide
 * what a purge may free, so the tests take care over which handles they keep and which they let
 * die at the end of a statement. The last test builds a real device, because the base directory
 * comes from the device's file system.
 */
#include "quarra/video/IShaderManager.h"

#include "quarra/CKzfDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/CGenericBaker.h"
#include "quarra/video/CNullShaderManager.h"

#include "../core/EngineTestSupport.h"
#include "ShaderTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarra;
using shadertest::ListShader;
using shadertest::ShaderDriver;

namespace {

class ShaderManager : public testing::Test {
protected:
    // The cast is unchecked, so it holds only while the driver under test makes a
    // CNullShaderManager or a class derived from it.
    CNullShaderManager& manager() { return *static_cast<CNullShaderManager*>(driver->getShaderManager()); }
    IShaderManager::ShaderTable& table() { return manager().getShaderTable(); }

    // Members are destroyed in reverse order, so the driver and the shaders its table holds go
    // while the engine still runs. Swapping these two lines would stop the engine first.
    kztest::ScopedEngine engine;
    RefPtr<ShaderDriver> driver{new ShaderDriver(nullptr)};
};

// Copies the paths into std::string, so a whole list can be compared in one expectation, order
// included.
std::vector<std::string> pathsOf(const IShaderManager& m) {
    std::vector<std::string> out;
    for (const EngineString& p : m.getSearchPaths()) out.emplace_back(p.c_str());
    return out;
}

} // namespace

TEST_F(ShaderManager, CreatingANameTwiceGivesTheSameNullShader) {
    EXPECT_EQ(manager().getDriver(), driver.get());
    RefPtr<CNullShader> first = manager().createShader("plain");
    ASSERT_TRUE(first);
    RefPtr<CNullShader> second = manager().createShader("plain");
    // Compares the handles, so the second request must return the very same object, not an equal
    // one.
    EXPECT_EQ(first, second);
    EXPECT_EQ(manager().getShaderCount(), 1);
    EXPECT_EQ(first->getVertexAttributeMask(), 1u << EVA_POSITION);
    EXPECT_EQ(first->getID(), 0);
    EXPECT_EQ(first->getCurrentID(), 0u);
    EXPECT_EQ(manager().getShader("plain"), first);
    EXPECT_EQ(manager().getShader(uint16_t(0)), first);
    EXPECT_FALSE(manager().getShader(uint16_t(1)));
    EXPECT_FALSE(manager().createShader(nullptr));

    RefPtr<IShader> empty = manager().createEmptyShader();
    ASSERT_TRUE(dynamic_cast<CNullShader*>(empty.get()));
    EXPECT_EQ(empty->getName(), "");
    EXPECT_EQ(empty->getVertexAttributeMask(), 0u);
    EXPECT_EQ(manager().getShaderCount(), 1) << "empty shaders are not registered";
}

TEST_F(ShaderManager, AddingTakesTheTableIdAndRefusesATakenName) {
    RefPtr<CNullShader> a = manager().createShader("a");
    RefPtr<CNullShader> b = manager().createShader("b");
    // Forced, because `a` is still held here. It frees id 0 while `b` keeps id 1, so the next
    // shader added gets 0 and the 40 it was built with is overwritten.
    ASSERT_TRUE(table().remove(a->getID(), true));
    RefPtr<ListShader> late(new ListShader(40, "late", driver.get(), {}, {}));
    EXPECT_TRUE(manager().addShader(late.get()));
    EXPECT_EQ(late->getID(), 0) << "the id the table handed out";
    RefPtr<ListShader> twin(new ListShader(7, "late", driver.get(), {}, {}));
    // A refused shader is left as it was: it keeps id 7, and its count of 1 shows that the table
    // took no reference.
    EXPECT_FALSE(manager().addShader(twin.get()));
    EXPECT_EQ(twin->getID(), 7);
    EXPECT_EQ(twin->getReferenceCount(), 1);
    EXPECT_FALSE(manager().addShader(nullptr));
}

TEST_F(ShaderManager, RemovalKeepsShadersThatPassesHoldUnlessForced) {
    RefPtr<CNullShader> held = manager().createShader("held");
    // The returned handle dies with the statement, so the table is left as the sole holder. The
    // same goes for the next line, and these are the 2 shaders the purge counts.
    manager().createShader("idle1");
    manager().createShader("idle2");
    const uint16_t id = held->getID();

    EXPECT_FALSE(table().remove(id, false));
    EXPECT_EQ(manager().removeUnreferencedShaders(), 2u);
    EXPECT_EQ(manager().getShaderCount(), 1);
    EXPECT_EQ(driver->destroyedShaders.size(), 2u);
    // Force drops the table's own reference and no other, so the shader lives on through `held`
    // with a count of 1.
    EXPECT_TRUE(table().remove(id, true));
    EXPECT_EQ(manager().getShaderCount(), 0);
    EXPECT_EQ(held->getReferenceCount(), 1) << "the pass keeps its shader";
}

TEST_F(ShaderManager, BindingsAreMadeOnceAndOnlyForRegisteredShaders) {
    // A shader that never went through the manager has no table node in which a binding could be
    // cached.
    RefPtr<CNullShader> unregistered(new CNullShader(IShader::INVALID_ID, "loose", driver.get()));
    EXPECT_FALSE(manager().getShaderBinding(unregistered.get()));
    EXPECT_FALSE(manager().getShaderBinding(nullptr));

    RefPtr<CNullShader> s = manager().createShader("bound");
    RefPtr<CGenericBaker> binding = manager().getShaderBinding(s.get());
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->getShader(), s.get());
    EXPECT_EQ(manager().getShaderBinding(s.get()), binding);
    EXPECT_EQ(binding->getReferenceCount(), 2) << "the cache and this test";
    EXPECT_EQ(table().getNode(s->getID())->Extra, binding);

    // A shader carrying a registered shader's id is not that shader.
    RefPtr<CNullShader> impostor(new CNullShader(s->getID(), "impostor", driver.get()));
    // The id alone finds the node of "bound", so the manager must also compare the shader stored
    // there. Without that check the impostor would be given another shader's binding.
    EXPECT_FALSE(manager().getShaderBinding(impostor.get()));
    RefPtr<IShader> blank = manager().createEmptyShader();
    EXPECT_FALSE(manager().getShaderBinding(blank.get())) << "id 0 belongs to \"bound\"";
}

TEST_F(ShaderManager, IdleBindingsGoAfterTheDriverLetsGoOfItsOwn) {
    RefPtr<CNullShader> a = manager().createShader("a");
    RefPtr<CNullShader> b = manager().createShader("b");
    RefPtr<CNullShader> c = manager().createShader("c");
    // The temporary handle is gone after this line, which leaves a's binding with the cache and
    // the driver. The driver's reference would keep it from counting as idle, so the driver has to
    // let go before the idle ones are counted.
    driver->setBaker(manager().getShaderBinding(a.get()).get());
    RefPtr<CGenericBaker> heldByPass = manager().getShaderBinding(b.get());
    manager().getShaderBinding(c.get());

    EXPECT_EQ(manager().releaseUnreferencedBindings(), 2u) << "a (once the driver dropped it) and c";
    EXPECT_EQ(driver->getBaker(), nullptr);
    EXPECT_FALSE(table().getNode(a->getID())->Extra);
    EXPECT_EQ(table().getNode(b->getID())->Extra, heldByPass);
    EXPECT_FALSE(table().getNode(c->getID())->Extra);
    EXPECT_EQ(manager().releaseUnreferencedBindings(), 0u);

    RefPtr<CGenericBaker> again = manager().getShaderBinding(a.get());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getReferenceCount(), 2) << "made anew";
}

TEST_F(ShaderManager, OnePurgeFreesAShaderHeldOnlyByTheTableAndItsIdleBinding) {
    RefPtr<CNullShader> kept = manager().createShader("kept by a pass");
    // A raw pointer on purpose of counting: a handle kept here would hold the shader through the
    // purge. Afterwards the pointer is compared as an address and not followed.
    CNullShader* idle = manager().createShader("idle").get();
    manager().getShaderBinding(idle);
    manager().getShaderBinding(kept.get());
    ASSERT_EQ(manager().getShaderCount(), 2);

    // Idle bindings have to go before unreferenced shaders. In the other order the binding would
    // still hold "idle" when the shaders are checked, and a second purge would be needed.
    driver->releaseCachedResources();
    EXPECT_EQ(manager().getShaderCount(), 1);
    EXPECT_EQ(driver->destroyedShaders, std::vector<IShader*>{idle});
    EXPECT_EQ(manager().getShader("kept by a pass"), kept);
    EXPECT_FALSE(table().getNode(kept->getID())->Extra) << "its idle binding went too";
}

TEST_F(ShaderManager, DriverShutdownReleasesEveryShadersDeviceObjectsInNameOrder) {
    std::vector<std::string> log;
    // Added in an order that differs from the sorted one: zeta gets id 0, Alpha 1 and mu 2. The
    // log Alpha, mu, zeta can therefore come only from walking by name, not by id.
    for (const char* name : {"zeta", "Alpha", "mu"}) {
        RefPtr<ListShader> s(new ListShader(table().getNextFreeID(), name, driver.get(), {}, {}, {}, &log));
        ASSERT_TRUE(manager().addShader(s.get()));
    }
    manager().releaseAllDeviceObjects();
    EXPECT_EQ(log, (std::vector<std::string>{"Alpha", "mu", "zeta"}));
    EXPECT_EQ(manager().getShaderCount(), 3) << "the descriptions stay";

    log.clear();
    driver->releaseDrawResources();
    EXPECT_EQ(log, (std::vector<std::string>{"Alpha", "mu", "zeta"}));
    // The driver's own shutdown releases them again; the log does not outlive this test.
    EXPECT_EQ(table().removeUnreferenced(false), 3u);
}

TEST_F(ShaderManager, SearchPathsAreKeptOnceFrontOrBack) {
    EXPECT_EQ(manager().getBaseDirectory(), ".") << "a driver without a device has no file system";
    EXPECT_EQ(pathsOf(manager()), std::vector<std::string>{"."});

    manager().addSearchPath("shaders", false);
    manager().addSearchPath("first", true);
    EXPECT_EQ(pathsOf(manager()), (std::vector<std::string>{"first", ".", "shaders"}));
    // A known path is neither added again nor moved: asking for "shaders" at the front leaves it
    // last.
    for (bool atFront : {false, true})
        for (const char* known : {".", "shaders", "first"}) manager().addSearchPath(known, atFront);
    EXPECT_EQ(pathsOf(manager()), (std::vector<std::string>{"first", ".", "shaders"}));
    // "shaders/" is one byte longer than "shaders" and "shader" one shorter, so both count as new
    // paths. The null path is ignored.
    manager().addSearchPath("shaders/", false);
    manager().addSearchPath("shader", true);
    manager().addSearchPath(nullptr, true);
    EXPECT_EQ(pathsOf(manager()), (std::vector<std::string>{"shader", "first", ".", "shaders", "shaders/"}))
        << "compared by length and bytes";
}

TEST(ShaderManagerInit, TheBaseDirectoryIsTheFileSystemsWorkingDirectory) {
    devicetest::TestApp app;
    app.GetCreationSettings().driverType = 0;
    RefPtr<CKzfDevice> device = createKzfDevice(&app);
    ASSERT_TRUE(device);
    IShaderManager* manager = device->getVideoDriver()->getShaderManager();
    ASSERT_NE(manager, nullptr);
    IFileSystem* fileSystem = device->getFileSystem();
    // Kept as a copy, since the working directory changes further down and the two are compared.
    const std::string atStart = fileSystem->getWorkingDirectory();
    EXPECT_EQ(manager->getBaseDirectory(), atStart.c_str());
    EXPECT_EQ(pathsOf(*manager), std::vector<std::string>{atStart});
    EXPECT_EQ(manager->getDriver(), device->getVideoDriver());

    ASSERT_TRUE(fileSystem->changeWorkingDirectory("media/GLSL"));
    const std::string changed = fileSystem->getWorkingDirectory();
    EXPECT_NE(changed, atStart);
    CNullShaderManager fresh;
    EXPECT_EQ(fresh.getBaseDirectory(), ".");
    EXPECT_TRUE(fresh.getSearchPaths().empty());
    // The second argument decides whether the base directory also becomes a search path. With
    // false only the base is set; the later call with true adds it to the list.
    fresh.init(device->getVideoDriver(), false);
    EXPECT_EQ(fresh.getBaseDirectory(), changed.c_str());
    EXPECT_TRUE(fresh.getSearchPaths().empty());
    fresh.init(device->getVideoDriver(), true);
    EXPECT_EQ(pathsOf(fresh), std::vector<std::string>{changed});
}
