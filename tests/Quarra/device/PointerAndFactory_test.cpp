/*
 * Checks the pointer control over a framework mouse, and the factory together with the objects it
 * makes, including their reference counts and file lookup. The pointer test hands the mouse an
 * event directly and reads the position back; the others fetch the installed factory through its
 * static accessor and build services without a device or driver. The installed factory is state
 * shared by the process, so one made by a test has to be gone before another test expects the
 * engine's own.
 */
#include "quarra/CKzfPointerControl.h"
#include "quarra/CQuarraFactory.h"
#include "quarra/collada/IColladaSkinTechnique.h"
#include "quarra/gui/CGUIEnvironment.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/scene/CDefaultCuller.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICuller.h"

#include "kzf/io/FileSystem.h"

#include "DeviceTestKit.h"

#include <memory>
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace quarra;

TEST(PointerControl, ReadsTheMousePositionAndCannotMoveIt) {
    devicetest::TestApp app;
    kzf::Mouse* mouse = app.GetInputManager().GetMouse();
    RefPtr<CKzfPointerControl> pointer(new CKzfPointerControl(mouse, nullptr, 200, 100));
    EXPECT_EQ(pointer->getPosition(), vector2di(0, 0));

    kzf::MouseEvent move;
    move.type = kzf::IET_MOUSE_MOVED;
    move.device = mouse;
    move.x = 50;
    move.y = 25;
    // The event goes straight to the mouse, with no event manager or frame in between.
    mouse->HandleEvent(move);
    EXPECT_EQ(pointer->getPosition(), vector2di(50, 25));
    // The position divided by the given size: 50 / 200 and 25 / 100 are both 0.25.
    EXPECT_EQ(pointer->getRelativePosition(), vector2d(0.25f, 0.25f));

    // All four overloads are tried, one of them with values far outside the range of an integer;
    // none may change what is read below.
    pointer->setPosition(0.9f, 0.9f);
    pointer->setPosition(vector2d(1e30f, -1e30f));
    pointer->setPosition(vector2di(7, 7));
    pointer->setPosition(1, 1);
    EXPECT_EQ(pointer->getPosition(), vector2di(50, 25));

    EXPECT_TRUE(pointer->getFlag());
    pointer->setFlag(false);
    // The flag reads true even after being set to false: the setter has no effect.
    EXPECT_TRUE(pointer->getFlag());

    // Without a mouse or a size there is nothing to divide by.
    RefPtr<CKzfPointerControl> none(new CKzfPointerControl(nullptr, nullptr, 0, 0));
    EXPECT_EQ(none->getPosition(), vector2di(0, 0));
    EXPECT_EQ(none->getRelativePosition(), vector2d(0.0f, 0.0f));
    RefPtr<CKzfPointerControl> flat(new CKzfPointerControl(mouse, nullptr, 0, 0));
    // The mouse still stands at (50, 25), so this shows that a size of 0 gives 0 and not an
    // infinite result.
    EXPECT_EQ(flat->getRelativePosition(), vector2d(0.0f, 0.0f));
}

TEST(QuarraFactory, AGameFactoryReplacesTheEngineOneWhileItLives) {
    CQuarraFactory* engine = CQuarraFactory::getInstance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(CQuarraFactory::getInstance(), engine);
    {
        // Constructing the subclass is enough to install it, since the base class takes care of
        // that. The end of the block puts the engine's factory back.
        struct GameFactory : CQuarraFactory {};
        GameFactory game;
        EXPECT_EQ(CQuarraFactory::getInstance(), &game);
    }
    EXPECT_EQ(CQuarraFactory::getInstance(), engine);
}

TEST(QuarraFactory, SceneManagerHoldsTheOnlyReferenceToItsCuller) {
    CQuarraFactory* factory = CQuarraFactory::getInstance();
    RefPtr<IFileSystem> fs = factory->createFileSystem(nullptr);
    RefPtr<CGUIEnvironment> gui = factory->createGUIEnvironment(fs.get(), nullptr, nullptr);
    RefPtr<CSceneManager> scene = factory->createSceneManager(nullptr, fs.get(), nullptr, gui.get());
    ASSERT_NE(scene->getCuller(), nullptr);
    EXPECT_NE(dynamic_cast<CDefaultCuller*>(scene->getCuller()), nullptr);
    EXPECT_EQ(scene->getCuller()->getReferenceCount(), 1);
    // The caller, the GUI environment, the scene manager and its default node factory.
    EXPECT_EQ(fs->getReferenceCount(), 4);
    // The caller and the scene manager.
    EXPECT_EQ(gui->getReferenceCount(), 2);
    scene = nullptr;
    // Two of the four references went with the scene manager: its own and that of its node
    // factory.
    EXPECT_EQ(fs->getReferenceCount(), 2);
    EXPECT_EQ(gui->getReferenceCount(), 1);

    kzf::KeyEvent key;
    key.type = kzf::IET_KEY_PRESSED;
    // The environment was made without a driver and still has to answer an event, reporting it as
    // not handled.
    EXPECT_FALSE(gui->OnEvent(key));

    EXPECT_EQ(factory->createTextureMemoryPolicy(), nullptr);
    // Slot A makes the software skin technique, slot B the shader one.
    std::unique_ptr<IColladaSkinTechnique> a(factory->createSkinTechniqueA(nullptr, nullptr));
    // The factory returns plain pointers here, so the caller has to own and delete the techniques.
    std::unique_ptr<IColladaSkinTechnique> b(factory->createSkinTechniqueB(nullptr, nullptr));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->isSoftware());
    EXPECT_FALSE(b->isSoftware());
}

TEST(QuarraFactory, FileSystemOpensPlainFiles) {
    kztest::TempDir dir;
    const std::string path = dir.file("a.txt");
    ASSERT_TRUE(kztest::writeFile(path, "hello"));
    RefPtr<IFileSystem> fs = CQuarraFactory::getInstance()->createFileSystem(nullptr);

    RefPtr<IReadFile> file = fs->createAndOpenFile(path.c_str());
    ASSERT_TRUE(file);
    // Filled with zeros and larger than the file: the read asks for 8 bytes, gets 5, and the zero
    // after them ends the string for the comparison.
    char text[8] = {};
    EXPECT_EQ(file->read(text, sizeof text), 5);
    EXPECT_STREQ(text, "hello");
    EXPECT_TRUE(fs->existFile(path.c_str()));
    EXPECT_FALSE(fs->existFile(dir.file("missing").c_str()));
    EXPECT_FALSE(fs->existFile(""));
    EXPECT_FALSE(fs->createAndOpenFile(dir.file("missing").c_str()));

    // Over the platform's framework root, names are found in its data folder.
    kzf::FileSystem root(true);
    ASSERT_TRUE(root.SetFolders(dir.path().c_str(), "", ""));
    RefPtr<IFileSystem> rooted = CQuarraFactory::getInstance()->createFileSystem(&root);
    // The bare name exists just below the temporary folder, so opening it proves that the root's
    // data folder was used.
    RefPtr<IReadFile> relative = rooted->createAndOpenFile("a.txt");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->getSize(), 5);
    EXPECT_TRUE(rooted->existFile("a.txt"));
    EXPECT_FALSE(rooted->existFile("b.txt"));
    // An overlong name has to fail like a missing file.
    EXPECT_FALSE(rooted->createAndOpenFile(std::string(2000, 'x').c_str()));

    static const char block[] = "abc";
    // The length is passed as 3, which leaves out the terminating zero. The block is static, so
    // its bytes outlive the file object.
    RefPtr<IReadFile> memory = fs->createMemoryReadFile(block, 3, "block", false);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->getSize(), 3);
}
