// XML scene files: a mixed scene saved and loaded into a fresh manager, the written text checked
// by xmllint, debug subtrees left out; files written by Python's xml.etree with unknown types and
// elements, foreign top elements, materials and user data; missing, random and cut files; and
// chains 100,000 levels deep both ways.
#include "SceneManagerTestKit.h"
#include "RecordingLogger.h"
#include "TestSupport.h"

#include "quarra/io/CAttributes.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/scene/CBillboardSceneNode.h"
#include "quarra/scene/ISceneUserDataSerializer.h"
#include "quarra/scene/SceneNodeWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace quarra;
using namespace scenetest;

namespace {

// A manager with a real file system under it, so scenes go to disk and back, while drawing ends in
// the recording null driver. The trace is declared before the driver because the driver keeps a
// plain pointer to it; members are destroyed in reverse order, so the trace outlives its user.
struct FileScene {
    kztest::ScopedEngine engine;
    Trace trace;
    RefPtr<SceneDriver> driver{new SceneDriver(&trace)};
    RefPtr<CKzfFileSystem> fs{new CKzfFileSystem(nullptr)};
    RefPtr<CSceneManager> manager{new CSceneManager(driver.get(), fs.get(), nullptr, nullptr, nullptr, nullptr)};
    // Runs before any member is destroyed, so the nodes are let go while the driver, the file
    // system and the engine state still exist.
    ~FileScene() { manager->clear(); }
    ISceneNode* root() const { return manager->getRootSceneNode(); }
    // The result is null when the manager makes no node for the type name. The tests use the
    // result directly, so they pass only types they expect to be known.
    RefPtr<ISceneNode> add(const char* type, ISceneNode* parent, const char* name) {
        RefPtr<ISceneNode> n = manager->addSceneNode(type, parent);
        if (n) n->setName(name);
        return n;
    }
};

// Every node of the tree below the root in walk order: its depth, type and attributes as text.
std::vector<std::string> dump(CSceneManager& manager) {
    // Two equal dumps mean the same nodes in the same order, at the same depths, with the same
    // attribute names, order and values. That lets a round trip be checked by comparing vectors of
    // strings.
    std::vector<std::string> out;
    struct Item {
        ISceneNode* node;
        int depth;
    };
    // An explicit stack instead of recursion, with the next node to visit at the back.
    std::vector<Item> todo;
    for (ISceneNode* c : manager.getRootSceneNode()->getChildren()) todo.push_back({c, 1});
    // Reversed so that the first child is popped first. With root children A and B, and C below A,
    // the stack starts as B, A; A is popped and C pushed, then C and B follow, giving A, C, B.
    std::reverse(todo.begin(), todo.end());
    while (!todo.empty()) {
        Item it = todo.back();
        todo.pop_back();
        RefPtr<CAttributes> a(new CAttributes());
        it.node->serializeAttributes(a.get(), nullptr);
        std::string line = std::to_string(it.depth) + " " + std::to_string(it.node->getType());
        for (int32_t i = 0; i < a->getAttributeCount(); ++i)
            line += std::string(" ") + a->getAttributeName(i) + "=" + a->getString(i).c_str();
        out.push_back(line);
        std::vector<Item> children;
        for (ISceneNode* c : it.node->getChildren()) children.push_back({c, it.depth + 1});
        // Pushed from last to first for the same reason as above; pushing them in natural order
        // would list siblings backwards and break the fixed positions the tests rely on.
        todo.insert(todo.end(), children.rbegin(), children.rend());
    }
    return out;
}

// Counts levels by following first children only, so it gives the full depth just for a chain. A
// root without children gives 0, and root, a, b gives 2. A loop is used because the chains
// measured here are far too long for recursion.
size_t depthOf(ISceneNode* root) {
    size_t depth = 0;
    for (ISceneNode* n = root; !n->getChildren().empty(); n = n->getChildren().front()) ++depth;
    return depth;
}

// The file's text in UTF-8.
std::string text(const std::string& file) {
    return kztest::runOutput("iconv -f UTF-32 -t UTF-8 " + kztest::shellQuote(file));
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". Searching for "<node " with its trailing space counts opening tags that carry
// attributes and passes over "</node>".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs Python with the script; the file it writes is `out`.
void python(const std::string& script, const std::string& out) {
    // Holds just the script and is removed on return; the output goes to a path the caller owns.
    kztest::TempDir dir;
    const std::string path = dir.file("write.py");
    // The prelude gives each script `out`, `ET` and `sys`. A failed ASSERT leaves only this
    // helper, not the test that called it, so the caller carries on and then fails on the missing
    // or stale file.
    ASSERT_TRUE(kztest::writeFile(path, "import sys\nimport xml.etree.ElementTree as ET\nout = sys.argv[1]\n" + script));
    ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + kztest::shellQuote(path) + " " + kztest::shellQuote(out)), 0);
}

// Records what the reading tells it and writes a "Tag" for every node named "tagged".
struct RecordingSerializer : ISceneUserDataSerializer {
    // Stores the name as it is at the moment of the call. A right name in the list therefore shows
    // that the node's attributes had been read before the serializer was told of it.
    void onCreateNode(ISceneNode* node) override { created.push_back(node->getName()); }
    void onReadUserData(ISceneNode* node, CAttributes* a) override {
        read.push_back(std::string(node->getName()) + ":" + a->getString("Tag").c_str());
    }
    RefPtr<CAttributes> createUserData(ISceneNode* node) override {
        // Null means the node has no user data; on loading, no onReadUserData call is expected for
        // such a node.
        if (std::string(node->getName()) != "tagged") return nullptr;
        RefPtr<CAttributes> a(new CAttributes());
        // The value holds the characters XML has to escape, <, &, > and the double quote, so it
        // comes back intact only if writing and reading agree on the escapes.
        a->addString("Tag", "blue <&> \"seven\"");
        return a;
    }
    std::vector<std::string> created, read;
};

} // namespace

TEST(SceneFile, AMixedSceneComesBackAsItWent) {
    kztest::TempDir dir;
    // The image lives in the same directory as the scene file and must still be there when the
    // second manager loads the terrain, which is why the directory is declared outside both
    // scenes.
    const std::string heightmap = dir.file("hills.png");
    ASSERT_EQ(kztest::run("convert -size 17x17 gradient: " + kztest::shellQuote(heightmap)), 0);
    const std::string file = dir.file("scene.xml");
    std::vector<std::string> before;
    {
        // The inner scope destroys the first manager before the second is built, so what the
        // second one holds can come only from the file.
        FileScene s;
        s.manager->setAmbientLight(colorf(0.25f, 0.5f, 0.75f, 1));
        RefPtr<ISceneNode> group = s.add("empty", s.root(), "group");
        group->setPosition({1, 2, 3});
        // A unit quaternion, as 0.36 + 0.64 = 1, so normalising it on the way would not change the
        // rotation being compared.
        s.add("light", group.get(), "lamp")->setRotation(quaternion(0, 0.6f, 0, 0.8f));
        s.add("camera", s.root(), "eye")->setPosition({0, 5, -10});
        RefPtr<ISceneNode> bill = s.add("billBoard", group.get(), "sign");
        static_cast<CBillboardSceneNode*>(bill.get())->setSize({4, 2});
        s.add("mesh", s.root(), "shell");
        s.add("cube", s.root(), "box")->setScale({2, 2, 2});
        RefPtr<ISceneNode> terrain = s.add("terrain", s.root(), "ground");
        RefPtr<CAttributes> a(new CAttributes());
        a->addString("Heightmap", heightmap.c_str());
        // The height map is set through the attributes, the same way a loaded file sets it.
        terrain->deserializeAttributes(a.get(), nullptr);
        s.add("text", bill.get(), "label")->setVisible(false);
        before = dump(*s.manager);
        // Walk order is group, lamp, sign, label, eye, shell, box, ground. The label hangs below
        // the sign and the sign below the group, so they come before the camera, and the terrain
        // is last at index 7.
        ASSERT_EQ(before.size(), 8u);
        EXPECT_NE(before[7].find("Heightmap=" + heightmap), std::string::npos) << before[7];
        ASSERT_TRUE(s.manager->saveScene(file.c_str(), nullptr));
    }
    FileScene fresh;
    ASSERT_TRUE(fresh.manager->loadScene(file.c_str(), nullptr));
    EXPECT_EQ(dump(*fresh.manager), before);
    EXPECT_EQ(fresh.manager->getAmbientLight(), colorf(0.25f, 0.5f, 0.75f, 1));
    // Nothing in this test makes a camera active, so loading the file has to do it.
    ASSERT_TRUE(fresh.manager->getActiveCamera());
    EXPECT_STREQ(fresh.manager->getActiveCamera()->getName(), "eye");

    // Well-formed XML, laid out with the scene's line breaks (carriage returns).
    EXPECT_EQ(kztest::run("iconv -f UTF-32 -t UTF-8 " + kztest::shellQuote(file) + " | xmllint --noout -"), 0);
    const std::string t = text(file);
    // rfind with position 0 can match only at the very start, so this is a "starts with" check:
    // nothing may come before the declaration.
    EXPECT_EQ(t.rfind("<?xml", 0), 0u) << t.substr(0, 40);
    EXPECT_NE(t.find("<quarra_scene>\r\r"), std::string::npos);
    EXPECT_NE(t.find("<node type=\"billBoard\">\r\r"), std::string::npos);
    EXPECT_NE(t.find("</node>\r\r"), std::string::npos);
    EXPECT_NE(t.find("</attributes>\r"), std::string::npos);
    // One element for each line of the dump. The root is not among them, since it is written as
    // the quarra_scene element.
    EXPECT_EQ(count(t, "<node "), 8u);
}

TEST(SceneFile, DebugSubtreesAreLeftOut) {
    kztest::TempDir dir;
    const std::string file = dir.file("scene.xml");
    FileScene s;
    RefPtr<ISceneNode> debug = s.add("empty", s.root(), "debug");
    // Only the parent is marked. The light below it is an ordinary node and has to vanish because
    // its parent is skipped.
    debug->setIsDebugObject(true);
    s.add("light", debug.get(), "under the debug node");
    ASSERT_TRUE(s.manager->saveScene(file.c_str(), nullptr));
    const std::string t = text(file);
    EXPECT_EQ(count(t, "<node"), 0u) << t;
    EXPECT_NE(t.find("Scene Manager Root"), std::string::npos) << "the root's attributes stay";

    // The debug subtree is still in the scene for this second save, which replaces the first file.
    // Loading must then give the kept node alone.
    s.add("empty", s.root(), "kept");
    ASSERT_TRUE(s.manager->saveScene(file.c_str(), nullptr));
    FileScene fresh;
    ASSERT_TRUE(fresh.manager->loadScene(file.c_str(), nullptr));
    ASSERT_EQ(fresh.root()->getChildren().size(), 1u);
    EXPECT_STREQ(fresh.root()->getChildren().front()->getName(), "kept");
}

TEST(SceneFile, FilesFromPython) {
    kztest::TempDir dir;
    struct Case {
        const char* what;
        const char* script;
        std::vector<std::string> names;  // the root's children after loading, in order
        const char* logged;              // a line at level 1, or null
    } cases[] = {
        {"an unknown type is left out with its children",
         "s = ET.Element('quarra_scene')\n"
         "u = ET.SubElement(s, 'node', type='teapot')\n"
         "ET.SubElement(ET.SubElement(u, 'node', type='empty'), 'attributes')\n"
         "n = ET.SubElement(s, 'node', type='empty')\n"
         "a = ET.SubElement(n, 'attributes')\n"
         "ET.SubElement(a, 'string', name='Name', value='after')\n"
         "ET.ElementTree(s).write(out, encoding='utf-8', xml_declaration=True)\n",
         {"after"}, "Could not create scene node of unknown type"},
        {"another top element creates nothing",
         "s = ET.Element('scene')\n"
         "ET.SubElement(s, 'node', type='empty')\n"
         "ET.ElementTree(s).write(out, encoding='utf-8', xml_declaration=True)\n",
         {}, nullptr},
        {"an unknown element is logged and passed",
         "s = ET.Element('quarra_scene')\n"
         "ET.SubElement(s, 'Node', type='empty')\n"
         "n = ET.SubElement(s, 'node', type='light')\n"
         "a = ET.SubElement(n, 'attributes')\n"
         "ET.SubElement(a, 'string', name='Name', value='lamp')\n"
         "m = ET.SubElement(n, 'materials')\n"
         "ma = ET.SubElement(m, 'attributes')\n"
         "ET.SubElement(ma, 'string', name='Name', value='changed')\n"
         "ET.ElementTree(s).write(out, encoding='utf-8', xml_declaration=True)\n",
         {"lamp"}, "Found unknown element in quarra scene file"},
    };
    // Each case writes the same path again but loads into its own FileScene, so no nodes carry
    // over from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.file("python.xml");
        python(c.script, file);
        FileScene s;
        kztest::ScopedLogger log;
        ASSERT_TRUE(s.manager->loadScene(file.c_str(), nullptr));
        std::vector<std::string> names;
        for (ISceneNode* n : s.root()->getChildren()) {
            names.push_back(n->getName());
            // None of the expected nodes has children. In the first case this, with the name list,
            // shows that the "empty" node below the unknown type was not attached elsewhere.
            EXPECT_TRUE(n->getChildren().empty()) << n->getName();
        }
        // Compares count and order as well as names. In the third case it also shows that the Name
        // inside the materials element did not rename the lamp, and that "Node" with a capital is
        // not taken for "node".
        EXPECT_EQ(names, c.names);
        if (c.logged) {
            EXPECT_TRUE(log->contains(c.logged, 1)) << c.logged;
        }
    }
}

TEST(SceneFile, TheSerializerSeesEachNodeWhenItIsCompleteAndItsDataComesBack) {
    kztest::TempDir dir;
    const std::string file = dir.file("scene.xml");
    {
        FileScene s;
        // Both nodes have the same type, and only the outer one's name makes the serializer supply
        // data, so the reading side must match the data to the right node.
        RefPtr<ISceneNode> outer = s.add("empty", s.root(), "tagged");
        s.add("empty", outer.get(), "inner");
        RecordingSerializer writer;
        ASSERT_TRUE(s.manager->saveScene(file.c_str(), &writer));
    }
    FileScene s;
    RecordingSerializer reader;
    ASSERT_TRUE(s.manager->loadScene(file.c_str(), &reader));
    // Children first; the root (the scene element) last.
    EXPECT_EQ(reader.created, (std::vector<std::string>{"inner", "tagged", "Scene Manager Root"}));
    // A single entry: neither the inner node nor the root triggers a read, as nothing was written
    // for them.
    EXPECT_EQ(reader.read, (std::vector<std::string>{"tagged:blue <&> \"seven\""}));
}

TEST(SceneFile, MissingRandomAndCutFiles) {
    kztest::TempDir dir;
    FileScene s;
    {
        kztest::ScopedLogger log;
        EXPECT_FALSE(s.manager->loadScene(dir.file("nothing.xml").c_str(), nullptr));
        EXPECT_TRUE(log->contains("Unable to open scene file", 3));
        // The cast picks the overload that takes an open file; a bare nullptr would fit the file
        // name overload as well.
        EXPECT_FALSE(s.manager->loadScene(static_cast<IReadFile*>(nullptr), nullptr));
    }

    // A scene to cut: every node a child of the root, of known types.
    const std::string whole = dir.file("whole.xml");
    for (const char* type : {"empty", "light", "billBoard", "mesh", "empty"}) s.add(type, s.root(), type);
    ASSERT_TRUE(s.manager->saveScene(whole.c_str(), nullptr));
    const std::vector<uint8_t> bytes = kztest::readFile(whole);
    // Guards the test itself: a nearly empty file would make the cuts below meaningless.
    ASSERT_GT(bytes.size(), 400u);
    // The rounds reuse this manager, so the five nodes must be gone before the first load is
    // counted.
    s.manager->clear();

    // The fixed seed repeats the same cuts and bytes on each run with the same standard library,
    // so a failing round can be reproduced by its number.
    std::mt19937 random(58);
    const std::string cut = dir.file("cut.xml");
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> data;
        if (round % 2 == 0) {
            // Both ends are included, so the data may be empty or the whole file. The text is
            // UTF-32, so a cut can also fall inside a four-byte character.
            data.assign(bytes.begin(), bytes.begin() + std::uniform_int_distribution<size_t>(0, bytes.size())(random));
        } else {
            data.resize(std::uniform_int_distribution<size_t>(0, 2000)(random));
            for (uint8_t& b : data) b = uint8_t(random());
        }
        ASSERT_TRUE(kztest::writeFile(cut, data.data(), data.size()));
        kztest::ScopedLogger quiet;
        // The result is ignored on purpose, since a cut may or may not leave something loadable.
        // What counts is that the call returns and that the tree it leaves passes the checks
        // below.
        s.manager->loadScene(cut.c_str(), nullptr);
        // Whatever came in is a prefix of the scene: no node of another type, none nested.
        size_t made = 0;
        for (ISceneNode* n : s.root()->getChildren()) {
            ++made;
            EXPECT_TRUE(n->getChildren().empty());
            EXPECT_TRUE(n->getType() == ESNT_EMPTY || n->getType() == ESNT_LIGHT || n->getType() == ESNT_BILLBOARD ||
                        n->getType() == ESNT_MESH);
        }
        // Even rounds hold part of a five-node scene, so five is the ceiling; odd rounds hold
        // random bytes and must create nothing.
        EXPECT_LE(made, round % 2 == 0 ? 5u : 0u) << round;
        s.manager->clear();
    }
}

TEST(SceneFile, ChainsAHundredThousandDeep) {
    kztest::TempDir dir;
    // Read: the chain comes in whole, without the call stack growing with it.
    const std::string deep = dir.file("deep.xml");
    // The script ends by parsing its own output, so a malformed file makes Python exit with an
    // error and fails the helper instead of being blamed on the loader.
    python("depth = 100000\n"
           "with open(out, 'w', encoding='utf-8') as f:\n"
           "    f.write('<?xml version=\"1.0\"?><quarra_scene>')\n"
           "    f.write('<node type=\"empty\">' * depth)\n"
           "    f.write('</node>' * depth)\n"
           "    f.write('</quarra_scene>')\n"
           "ET.parse(out)\n",
           deep);
    FileScene s;
    ASSERT_TRUE(s.manager->loadScene(deep.c_str(), nullptr));
    EXPECT_EQ(depthOf(s.root()), 100000u);

    // Written: the writer indents by depth, so the file stops at the depth limit and says so;
    // a file without all the nodes is no saved scene.
    const std::string saved = dir.file("saved.xml");
    kztest::ScopedLogger log;
    EXPECT_FALSE(s.manager->saveScene(saved.c_str(), nullptr));
    EXPECT_TRUE(log->contains("nodes deeper than 1000 levels are not written", 2));
    // One less than the limit: with the 1000 levels of the message above, 999 node elements are
    // written.
    EXPECT_EQ(count(text(saved), "<node "), CSceneManager::kMaxSceneFileDepth - 1);
    s.manager->clear();
    FileScene fresh;
    // Although saving reported failure, the shortened file must still be well formed enough to
    // load, with each written level in its place.
    ASSERT_TRUE(fresh.manager->loadScene(saved.c_str(), nullptr));
    EXPECT_EQ(depthOf(fresh.root()), CSceneManager::kMaxSceneFileDepth - 1);
}
