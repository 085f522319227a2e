/*
 * Checks how the material renderer registry hands out ids, finds renderers by name, drops them,
 * shares one material instance per entry, and loads built-in renderers from an effect library on
 * request. Reference counts run through it all: an unforced removal succeeds only when the
 * registry is the sole holder, so the tests take and drop references deliberately before each
 * call. The first fixture works with bare renderers on a recording driver. The second puts the
 * same registry over a scene file cache, a file system that counts openings and a library written
 * to a temporary folder, so tests can see when a file is read and what a missing effect does.
 */
#include "quarra/video/CMaterialRendererManager.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/collada/SResFile.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/core/Vector.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"

#include "../core/EngineTestSupport.h"
#include "DriverTestKit.h"
#include "RecordingLogger.h"
#include "TestSupport.h"
#include "DefaultEffectLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using namespace quarra;
using drivertest::GLES2TypeDriver;
using drivertest::RecordingDriver;

namespace {

// What the registry answers instead of an id: for an unknown name, a refused registration, and a
// built-in index that is the placeholder or out of range.
constexpr uint16_t kNone = 0xFFFF;

// GoogleTest builds a new fixture for each test, so ids start at 0 every time. Member order
// matters: the registry is a reference obtained from the driver, so the driver has to be declared
// first, and destruction in reverse lets the driver go before the engine.
class RendererRegistry : public testing::Test {
protected:
    RendererRegistry() = default;
    explicit RendererRegistry(RecordingDriver* own) : driver(own) {}

    // A renderer registered under its own name, its id written into it.
    uint16_t add(const char* name) {
        // The local reference ends with this function, leaving the registry as the only holder.
        // Tests rely on that: a renderer added here can be removed without force until somebody
        // fetches it.
        RefPtr<CMaterialRenderer> r = drivertest::makeBareRenderer(name, driver.get());
        // The last argument false means the entry does not copy the name; it is the renderer's own
        // text.
        const uint16_t id = registry.registerMaterialRenderer(r->getName(), r.get(), false);
        EXPECT_EQ(r->getID(), id) << "the registry writes the id";
        return id;
    }
    std::string nameAt(uint16_t id) {
        // A free or out-of-range id gives a null renderer, so that is checked before the name is
        // read.
        RefPtr<CMaterialRenderer> r = registry.getMaterialRenderer(id);
        return r ? r->getName() : "";
    }

    kztest::ScopedEngine engine;
    RefPtr<RecordingDriver> driver{new RecordingDriver(nullptr)};
    // The driver's own: effects register their renderers there.
    CMaterialRendererManager& registry = *driver->getMaterialRendererManager();
};

} // namespace

// --- ids, names, removal -----------------------------------------------------------------------

TEST_F(RendererRegistry, IdsAreDenseAndTheLowestFreedIdIsReusedFirst) {
    EXPECT_EQ(add("a"), 0);
    EXPECT_EQ(add("b"), 1);
    EXPECT_EQ(add("c"), 2);
    EXPECT_EQ(registry.getMaterialRendererID("b"), 1);

    // The result is the number of renderers removed. Slot 1 becomes a hole between "a" and "c",
    // which the next add fills before the vector grows to id 3.
    EXPECT_EQ(registry.removeMaterialRenderer(1, false), 1u);
    EXPECT_EQ(registry.getMaterialRendererID("b"), kNone);
    EXPECT_FALSE(registry.getMaterialRenderer(1));
    EXPECT_EQ(registry.getRegistrySize(), 3u) << "a hole before an occupied slot stays";
    EXPECT_EQ(add("d"), 1);
    EXPECT_EQ(add("e"), 3);

    // Freed 0 and 2: 0 first, then 2, then the end.
    EXPECT_EQ(registry.removeMaterialRenderer(2, false), 1u);
    // Freed in the order 2, then 0, so that an implementation reusing the most recently freed id,
    // or the first freed, would fail below.
    EXPECT_EQ(registry.removeMaterialRenderer(0, false), 1u);
    EXPECT_EQ(registry.getNextFreeID(), 0);
    EXPECT_EQ(add("f"), 0);
    EXPECT_EQ(add("g"), 2);
    EXPECT_EQ(add("h"), 4);
    EXPECT_EQ(nameAt(2), "g");
    // Slots 0 to 4 now hold f, d, g, e and h, without a hole.
    EXPECT_EQ(registry.getRendererCount(), 5u);
}

TEST_F(RendererRegistry, RemovingTheHighestShortensTheVectorAndRemovingAllKeepsIt) {
    add("a");
    add("b");
    add("c");
    add("d");
    EXPECT_EQ(registry.removeMaterialRenderer(1, false), 1u);
    EXPECT_EQ(registry.removeMaterialRenderer(2, false), 1u);
    EXPECT_EQ(registry.getRegistrySize(), 4u);
    // With 1 and 2 already free, removing 3 leaves slot 0 as the last occupied one, so the length
    // falls from 4 to 1 in one step.
    EXPECT_EQ(registry.removeMaterialRenderer(3, false), 1u);
    EXPECT_EQ(registry.getRegistrySize(), 1u) << "the free slots behind the last one go with it";
    CMaterialRendererManager::SEntry entry;
    EXPECT_FALSE(registry.getEntry(3, entry));
    EXPECT_FALSE(registry.getMaterialRenderer(3));
    EXPECT_FALSE(registry.getMaterialRenderer(kNone));
    // Force does not matter for an id past the end: nothing is removed and the count is 0.
    EXPECT_EQ(registry.removeMaterialRenderer(3, true), 0u) << "already gone";

    // Trimming stops at the last occupied slot; when there is none the length stays, and the free
    // slot 0 is still the first to be reused.
    EXPECT_EQ(registry.removeMaterialRenderer(0, false), 1u);
    EXPECT_EQ(registry.getRegistrySize(), 1u) << "an all-free registry keeps its length";
    EXPECT_EQ(registry.getRendererCount(), 0u);
    EXPECT_EQ(add("e"), 0);
    EXPECT_EQ(add("f"), 1);
}

TEST_F(RendererRegistry, RegistrationRefusesWhatItCannotIndex) {
    ASSERT_EQ(add("taken"), 0);
    // A different renderer with the same name, so the refusal comes from the name and not from the
    // object being registered twice.
    RefPtr<CMaterialRenderer> other = drivertest::makeBareRenderer("taken", driver.get());
    kztest::ScopedLogger logger;
    EXPECT_EQ(registry.registerMaterialRenderer("taken", other.get(), true), kNone);
    // Only the test's reference is left, so the refused call did not leak one.
    EXPECT_EQ(other->getReferenceCount(), 1) << "nothing kept";
    EXPECT_EQ(registry.registerMaterialRenderer(nullptr, other.get(), false), kNone);
    EXPECT_EQ(registry.registerMaterialRenderer("x", nullptr, false), kNone);
    EXPECT_TRUE(logger->contains("Material renderer name exists already", ELL_ERROR));
    EXPECT_EQ(registry.getRendererCount(), 1u);

    // An owned name is the entry's copy: the caller's text may change.
    char name[] = "owned";
    // The key is the name passed in, not the renderer's own, which is still "taken". That is why
    // this registration succeeds and gets id 1.
    ASSERT_EQ(registry.registerMaterialRenderer(name, other.get(), true), 1);
    // Both texts are five characters plus the terminator, so the new one fits the array exactly.
    std::strcpy(name, "gone!");
    EXPECT_EQ(registry.getMaterialRendererID("owned"), 1);
    CMaterialRendererManager::SEntry entry;
    ASSERT_TRUE(registry.getEntry(1, entry));
    EXPECT_STREQ(entry.Name, "owned");
    EXPECT_TRUE(entry.OwnsName);
    // An index equal to the count, one past the last valid one, marks an entry that stands for no
    // built-in.
    EXPECT_EQ(entry.BuiltInIndex, CMaterialRendererManager::kBuiltInCount);
    EXPECT_EQ(entry.SharedInstance, nullptr);
    EXPECT_EQ(entry.TechniqueMap, nullptr);
}

TEST_F(RendererRegistry, ARendererSomebodyHoldsGoesOnlyWhenForced) {
    const uint16_t held = add("held");
    const uint16_t free = add("free");
    RefPtr<CMaterialRenderer> renderer = registry.getMaterialRenderer(held);
    RefPtr<CMaterial> material = CMaterial::allocate(renderer.get(), nullptr);
    // From here the renderer is held by the registry and by the material alone, so it is the
    // material that blocks the unforced removal.
    renderer = nullptr;

    EXPECT_EQ(registry.removeMaterialRenderer(held, false), 0u);
    EXPECT_EQ(registry.getMaterialRendererID("held"), held) << "nothing changed";
    EXPECT_EQ(registry.removeUnusedMaterialRenderers(false), 1u) << "only the free one";
    EXPECT_EQ(registry.getMaterialRendererID("free"), kNone);
    EXPECT_EQ(free, 1);

    // Force drops the registry's reference and the name, but does not destroy the renderer: the
    // count goes from 2 to 1 and the material can go on using it.
    EXPECT_EQ(registry.removeMaterialRenderer(held, true), 1u);
    EXPECT_EQ(registry.getMaterialRendererID("held"), kNone);
    ASSERT_TRUE(material->getRenderer());
    EXPECT_EQ(material->getRenderer()->getReferenceCount(), 1) << "the material keeps its own reference";
    EXPECT_STREQ(material->getRenderer()->getName(), "held");
}

// --- shared instances --------------------------------------------------------------------------

TEST_F(RendererRegistry, TheSharedInstanceIsMadeOnceAndResetOnRequest) {
    const uint16_t id = add("shared");
    // Neither the reserved id nor a free one creates anything; both give null.
    EXPECT_FALSE(registry.createMaterialInstance(kNone, false));
    EXPECT_FALSE(registry.createMaterialInstance(7, false));

    RefPtr<CMaterial> first = registry.createMaterialInstance(id, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getReferenceCount(), 2) << "the entry and the caller";
    // A value other than the default 0, used as a mark: it survives a plain request and disappears
    // on a reset.
    first->setTechnique(3);
    RefPtr<CMaterial> second = registry.createMaterialInstance(id, false);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->getBaseTechnique(), 3);
    // The reset acts on the one shared object, so whoever already holds the instance sees its
    // values change too.
    RefPtr<CMaterial> reset = registry.createMaterialInstance(id, true);
    EXPECT_EQ(reset, first);
    EXPECT_EQ(reset->getBaseTechnique(), 0);

    CMaterialRendererManager::SEntry entry;
    ASSERT_TRUE(registry.getEntry(id, entry));
    EXPECT_EQ(entry.SharedInstance, first.get());
    EXPECT_EQ(registry.removeMaterialRenderer(id, false), 0u) << "its instance holds the renderer";
}

// The two counts are the renderer's and the instance's: the renderer may be held only by the entry
// and the instance (2), the instance only by the entry (1). The test breaks one condition at a
// time before meeting both.
TEST_F(RendererRegistry, AnUnusedSharedInstanceGoesOnlyAtCountsTwoAndOne) {
    const uint16_t id = add("instanced");
    RefPtr<CMaterial> instance = registry.createMaterialInstance(id, false);
    RefPtr<CMaterialRenderer> renderer = registry.getMaterialRenderer(id);

    // The caller still holds the instance, then also the renderer: it stays.
    registry.releaseUnusedInstance(id);
    EXPECT_EQ(registry.createMaterialInstance(id, false), instance);
    // Kept for comparing addresses only. The entry's reference keeps the object alive once the
    // test gives up its own.
    CMaterial* raw = instance.get();
    instance = nullptr;
    // The instance is now at count 1, but the renderer is at 3: the entry, the instance and the
    // local variable.
    registry.releaseUnusedInstances();
    CMaterialRendererManager::SEntry entry;
    ASSERT_TRUE(registry.getEntry(id, entry));
    EXPECT_EQ(entry.SharedInstance, raw) << "somebody else holds the renderer (count 3)";

    // This brings the renderer down to 2, so the next release drops the instance, and with it the
    // last reference that stood in the way of removal.
    renderer = nullptr;
    registry.releaseUnusedInstances();
    ASSERT_TRUE(registry.getEntry(id, entry));
    EXPECT_EQ(entry.SharedInstance, nullptr);
    EXPECT_EQ(registry.removeMaterialRenderer(id, false), 1u) << "now only the registry holds it";
}

TEST_F(RendererRegistry, TechniqueMapsAreReadUnderTheLock) {
    const uint16_t id = add("mapped");
    // Indexed by the requested technique, giving the one to use instead: looking up 2 reads
    // map[2], which is 1.
    static const uint8_t map[4] = {2, 0, 1, 3};
    uint8_t t = 99;
    EXPECT_FALSE(registry.lookUpTechniqueMap(id, 0, t));
    registry.setTechniqueMap(id, map);
    ASSERT_TRUE(registry.lookUpTechniqueMap(id, 2, t));
    EXPECT_EQ(t, 1);
    // The id after the only registered one, so the lookup has to fail on the range instead of
    // reading past the entries.
    EXPECT_FALSE(registry.lookUpTechniqueMap(uint16_t(id + 1), 0, t));
    registry.setTechniqueMap(id, nullptr);
    EXPECT_FALSE(registry.lookUpTechniqueMap(id, 2, t));
}

TEST_F(RendererRegistry, TheManagerGoesAndLeavesItsRenderersWithoutDriver) {
    // A manager apart from the driver's own, held by a plain pointer so that the test decides when
    // it is destroyed.
    auto* own = new CMaterialRendererManager(driver.get());
    RefPtr<CMaterialRenderer> kept = drivertest::makeBareRenderer("kept", driver.get());
    ASSERT_EQ(own->addRenderer(kept.get()), 0);
    EXPECT_EQ(kept->getID(), 0);
    // The renderer now has three holders (test, entry, instance) and the instance two (entry,
    // test). Deleting the manager takes one from each.
    RefPtr<CMaterial> instance = own->createMaterialInstance(0, false);
    delete own;
    // A surviving renderer must not keep pointing at a driver, so the manager clears that pointer
    // as it goes.
    EXPECT_EQ(kept->getDriver(), nullptr);
    EXPECT_EQ(kept->getReferenceCount(), 2) << "the test and the instance it still holds";
    EXPECT_EQ(instance->getReferenceCount(), 1);
}

// --- built-in renderers ------------------------------------------------------------------------

namespace {

// Notes every effect name the database hands over.
class RecordingFactory : public CColladaFactory {
public:
    // Records the call, then lets the base class build the renderer, so loading behaves as it does
    // without the recorder. A null name is replaced because a std::string cannot be made from
    // null.
    RefPtr<CMaterialRenderer> createMaterialFromEffect(CColladaDatabase& database, IVideoDriver* driver,
                                                       const SColladaEffect* effect, const char* name, const char* path,
                                                       CRootSceneNode* root) override {
        names.push_back(name ? name : "(null)");
        withEffect.push_back(effect != nullptr);
        return CColladaFactory::createMaterialFromEffect(database, driver, effect, name, path, root);
    }
    // Both vectors grow together, so the same index in each describes the same call.
    std::vector<std::string> names;
    std::vector<bool> withEffect;
};

// Counts the openings of the default effect library under the name the registry asks for.
class CountingFileSystem : public CKzfFileSystem {
public:
    CountingFileSystem() : CKzfFileSystem(nullptr) {}
    // Counts the attempt before opening, whether or not it succeeds, and only for an exact match
    // with the registry's spelling of the name. Other files pass through uncounted.
    RefPtr<IReadFile> createAndOpenFile(const char* name) override {
        if (name && std::strcmp(name, CMaterialRendererManager::kDefaultEffectsFile) == 0)
            opens.fetch_add(1, std::memory_order_relaxed);
        return CKzfFileSystem::createAndOpenFile(name);
    }
    std::atomic<uint32_t> opens{0};
};

// The registry over a scene file cache whose file system finds "./DefaultEffects.bdae" in a
// folder of the test's own: the library the writer makes, or that library without some effects.

class BuiltInRegistry : public RendererRegistry {
protected:
    // The library is written in the constructor body because the members, the temporary folder
    // among them, exist only by then.
    BuiltInRegistry() : RendererRegistry(new GLES2TypeDriver(nullptr)) { useLibraryWithout({}); }
    // The cache is released before the static bank registry is cleared. Both happen while the file
    // system, driver and engine are still there, since a destructor's body runs before members and
    // bases are destroyed.
    ~BuiltInRegistry() override {
        cache = nullptr;
        SResFile::clearBankRegistry();
    }

    // Overwrites the same file each time, so a later load sees the new contents while renderers
    // already registered are untouched. GoogleTest's ASSERT macros need a function returning void,
    // so this cannot sit in the constructor itself; a failure here leaves this function but does
    // not stop the test.
    void useLibraryWithout(const std::vector<std::string>& missing) {
        scenefile::SSceneFile file;
        std::string error;
        ASSERT_TRUE(scenefile::buildDefaultEffectLibrary(file, &error, missing)) << error;
        ASSERT_TRUE(file.save(dir.file("DefaultEffects.bdae")));
    }
    uint32_t opens() const { return fileSystem->opens.load(); }

    // Order matters: the file system is built from this folder's path, and the cache from the file
    // system.
    kztest::TempDir dir;
    RefPtr<CountingFileSystem> fileSystem{makeFileSystem(dir.path())};
    RefPtr<CColladaResFileManager> cache{new CColladaResFileManager(nullptr, fileSystem.get())};

private:
    static CountingFileSystem* makeFileSystem(const std::string& folder) {
        auto* fs = new CountingFileSystem();
        fs->addFolderFileArchive(folder.c_str(), true, true);
        return fs;
    }
};

} // namespace

TEST_F(BuiltInRegistry, TheFirstBuiltInRequestLoadsEveryBuiltInFromOneOpening) {
    const char* const* names = CMaterialRendererManager::getBuiltInMaterialRendererNames();
    // Openings are compared with this starting value, so the test does not depend on what setting
    // up the fixture opened.
    const uint32_t before = opens();
    RecordingFactory factory;
    kztest::ScopedLogger logger;

    const uint16_t textured = registry.getBuiltInMaterialRendererID(6, &factory);
    EXPECT_EQ(opens(), before + 1);
    EXPECT_EQ(registry.getRendererCount(), 17u);
    // There are 18 indices, of which index 5 is a placeholder, so 17 effects are requested, and
    // the placeholder's name is not among them.
    EXPECT_EQ(factory.names.size(), 17u);
    for (const std::string& n : factory.names) EXPECT_NE(n, "**** TODO ****");
    EXPECT_FALSE(logger->contains("not found"));
    EXPECT_EQ(nameAt(textured), "Unlit Textured");

    for (uint32_t i = 0; i < CMaterialRendererManager::kBuiltInCount; ++i) {
        SCOPED_TRACE(names[i]);
        const uint16_t id = registry.getBuiltInMaterialRendererID(i);
        if (i == 5) {
            EXPECT_EQ(id, kNone);
            EXPECT_STREQ(names[i], "**** TODO ****");
            continue;
        }
        ASSERT_NE(id, kNone);
        EXPECT_EQ(nameAt(id), names[i]);
        CMaterialRendererManager::SEntry entry;
        ASSERT_TRUE(registry.getEntry(id, entry));
        EXPECT_EQ(entry.BuiltInIndex, i);
    }
    // The name table ends with a null after its 18 entries.
    EXPECT_EQ(names[18], nullptr);
    // Index 5 found every other built-in loaded: opening the file again made nothing.
    EXPECT_EQ(registry.getRendererCount(), 17u);
    EXPECT_EQ(factory.names.size(), 17u);
    for (uint32_t past : {18u, 19u, 1000u, 0xFFFFFFFFu}) EXPECT_EQ(registry.getBuiltInMaterialRendererID(past), kNone);
}

TEST_F(BuiltInRegistry, AMissingEffectGivesThePinkRendererWithAValidId) {
    // Has to come before the first built-in request, since that one request loads the whole set.
    useLibraryWithout({"Unlit Textured Blend"});
    RecordingFactory factory;
    kztest::ScopedLogger logger;
    const uint16_t id = registry.getBuiltInMaterialRendererID(7, &factory);
    ASSERT_NE(id, kNone);
    EXPECT_EQ(nameAt(id), "Material PinkWireFrame");
    // The database names its file by its absolute path.
    EXPECT_TRUE(logger->contains("Effect \"Unlit Textured Blend\" not found in databease \"/", ELL_ERROR));
    // Checked in two pieces because the folder between them differs from run to run.
    EXPECT_TRUE(logger->contains("/DefaultEffects.bdae\", using pink wireframe.", ELL_ERROR));
    RefPtr<CMaterialRenderer> pink = registry.getMaterialRenderer(id);
    ASSERT_EQ(pink->getTechniqueCount(), 1);
    EXPECT_STREQ(pink->getTechnique(0)->Name.c_str(), "invalid");
    EXPECT_EQ(pink->getPass(0, 0)->RenderState.PolygonModeFront, EPM_LINE);
    // The database hands the factory no effect and an empty name for it.
    bool sawMissing = false;
    // Searches for the call without an effect instead of assuming its position in the loading
    // order.
    for (size_t i = 0; i < factory.names.size(); ++i)
        if (!factory.withEffect[i]) {
            sawMissing = true;
            EXPECT_EQ(factory.names[i], "");
        }
    EXPECT_TRUE(sawMissing);
    EXPECT_NE(registry.getBuiltInMaterialRendererID(6), id) << "the others are themselves";
}

TEST_F(BuiltInRegistry, ARemovedBuiltInIsLoadedAgainOnRequest) {
    const uint16_t id = registry.getBuiltInMaterialRendererID(4);
    ASSERT_NE(id, kNone);
    const uint32_t before = opens();
    EXPECT_EQ(registry.getBuiltInMaterialRendererID(4), id);
    EXPECT_EQ(opens(), before) << "loaded built-ins need no file";

    // Works without force because asking for an id takes no lasting reference on the renderer.
    ASSERT_EQ(registry.removeMaterialRenderer(id, false), 1u);
    EXPECT_EQ(registry.getRendererCount(), 16u);
    const uint16_t again = registry.getBuiltInMaterialRendererID(4);
    ASSERT_NE(again, kNone);
    // One more opening restores the single missing renderer: the count goes from 16 back to 17, so
    // the other built-ins are not registered twice.
    EXPECT_EQ(opens(), before + 1);
    EXPECT_EQ(again, id) << "the lowest free id";
    EXPECT_EQ(nameAt(again), "Unlit Non Textured Blend No Depth");
    EXPECT_EQ(registry.getRendererCount(), 17u);
}

// Two built-in indices can share one id. Removing that renderer has to forget both, or the one
// left behind would later return whatever renderer takes the id next.
TEST_F(BuiltInRegistry, ARemovedPinkRendererTakesEveryBuiltInItStoodForWithIt) {
    uint16_t pink;
    {
        useLibraryWithout({"Unlit Textured", "Unlit Textured Blend"});
        kztest::ScopedLogger logger;
        pink = registry.getBuiltInMaterialRendererID(6);
        ASSERT_NE(pink, kNone);
        EXPECT_EQ(registry.getBuiltInMaterialRendererID(7), pink) << "one pink renderer for both missing effects";
        EXPECT_EQ(nameAt(pink), "Material PinkWireFrame");
        ASSERT_EQ(registry.removeMaterialRenderer(pink, false), 1u);
        // The full library is back before the indices are requested again, so the reload can find
        // both effects.
        useLibraryWithout({});
    }
    // The freed id goes to an unrelated renderer: neither built-in may hand it out.
    ASSERT_EQ(add("newcomer"), pink);
    const char* const* names = CMaterialRendererManager::getBuiltInMaterialRendererNames();
    for (uint32_t i : {6u, 7u}) {
        const uint16_t id = registry.getBuiltInMaterialRendererID(i);
        // A stale link would show here: index 6 or 7 would still answer with the id that now
        // belongs to "newcomer".
        EXPECT_NE(id, pink) << i;
        EXPECT_EQ(nameAt(id), names[i]);
    }
    EXPECT_EQ(nameAt(pink), "newcomer");
}
