// The scene file cache on files written by tools/scenefile, zip containers made by Debian's zip
// and Python's zipfile: sharing and unloading, payload choice, the one-time fix-ups and their
// faults, and the questions about the cached files.
#include "ColladaTestKit.h"

#include <filesystem>

using namespace coltest;

namespace {

// Checks the scene file cache from outside, with files written to a scratch folder. A test builds
// a file's bytes, save stores them and returns the path, and the path is then opened through
// Cache->get or a CColladaDatabase handle. The results are judged by reference counts, unload's
// answers, the fixed-up root and the captured log. The cache holds one reference to each cached
// file. A handle that ends as the last user also removes the entry, while dropping a plain RefPtr
// leaves the file cached.
struct ResFileManager : testing::Test, CacheFixture {
    kztest::ScopedLogger log;

    // The lines from the first one containing `first` on, `count` of them.
    std::vector<kztest::RecordingLogger::Line> linesFrom(const std::string& first, size_t count) {
        const auto lines = log->lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].text.find(first) != std::string::npos)
                return std::vector<kztest::RecordingLogger::Line>(lines.begin() + long(i),
                                                                  lines.begin() + long(std::min(lines.size(), i + count)));
        return {};
    }
};

// The up axis serves as a mark: tests that save several files give them different values and read
// UpAxis from the root to see which one was loaded. The default version is the one the cache
// expects, so such a file logs no version banner.
SSceneFile plainFile(uint32_t upAxis = 1, const std::string& version = "0,0,0,826") {
    return writeFile([&](CSceneFileWriter&, CColladaFileBuilder& b) {
        b.setVersion(version);
        b.setUpAxis(upAxis);
    });
}

} // namespace

TEST_F(ResFileManager, HandlesShareOneFileThatGoesWithTheLastOfThem) {
    const std::string path = save("a.bdae", plainFile());
    {
        CColladaDatabase first(path.c_str());
        {
            CColladaDatabase second(path.c_str());
            ASSERT_TRUE(first.isLoaded());
            EXPECT_EQ(first.getFile(), second.getFile());
            EXPECT_EQ(first.getFile()->getReferenceCount(), 3) << "the cache and two handles";
            // Copying a handle takes a reference of its own, so the count goes from 3 to 4 without
            // another lookup by path.
            CColladaDatabase copy(second);
            EXPECT_EQ(first.getFile()->getReferenceCount(), 4);
        }
        EXPECT_EQ(Cache->getFileCount(), 1u) << "ending the first keeps the file";
        // copy and second have both ended, so the count is down from 4 to 2: the cache and first.
        EXPECT_EQ(first.getFile()->getReferenceCount(), 2);
    }
    // When first ended, only the cache's own reference was left, and the entry was dropped with
    // it.
    EXPECT_EQ(Cache->getFileCount(), 0u) << "the last unloads it";
}

TEST_F(ResFileManager, RelativeAndAbsolutePathsShareAnEntryAndCaseMakesTwo) {
    const std::string lower = save("m.bdae", plainFile(0));
    // Needs a file system that tells upper from lower case. On one that does not, this save would
    // overwrite the file just written, and the axis values 0 and 2 could not tell the two apart.
    save("M.bdae", plainFile(2));
    const std::string relative =
        std::filesystem::relative(lower, std::filesystem::current_path()).string();
    // If the working directory made both spellings equal, the lookup by relative path below would
    // prove nothing.
    ASSERT_NE(relative, lower);
    RefPtr<CColladaResFile> a = Cache->get(lower.c_str(), true);
    RefPtr<CColladaResFile> b = Cache->get(relative.c_str(), true);
    // No folder x is created here, so the cache has to shorten the path as text instead of asking
    // the file system to follow it.
    RefPtr<CColladaResFile> dotted = Cache->get((Dir.path() + "/./x/../m.bdae").c_str(), true);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a.get(), dotted.get());
    // The entry keeps the absolute spelling, whichever spelling a later caller uses.
    EXPECT_EQ(a->getPath(), lower.c_str());
    RefPtr<CColladaResFile> upper = Cache->get(path("M.bdae").c_str(), true);
    ASSERT_TRUE(upper);
    EXPECT_NE(upper.get(), a.get());
    EXPECT_EQ(upper->getRoot()->UpAxis, 2u);
    EXPECT_EQ(Cache->getFileCount(), 2u);
    EXPECT_FALSE(Cache->get(path("missing.bdae").c_str(), true));
    EXPECT_FALSE(Cache->get(path("m2.bdae").c_str(), false)) << "without loading only cached files";
}

// unload answers 0 when only the cache held the file, 1 when it was forced out while in use, 2
// when it stays because someone else uses it, and 3 when the path is not cached.
TEST_F(ResFileManager, UnloadAnswersWhetherAndHowTheFileWent) {
    const std::string path = save("u.bdae", plainFile());
    EXPECT_EQ(Cache->unload(path.c_str(), false), 3) << "not cached";
    {
        CColladaDatabase handle(path.c_str());
        EXPECT_EQ(Cache->unload(path.c_str(), false), 2) << "used elsewhere";
        EXPECT_EQ(Cache->getFileCount(), 1u);
        // Forcing removes the entry and the cache's reference but does not destroy the file: the
        // count falls from 2 to 1, and the handle goes on working.
        EXPECT_EQ(Cache->unload(path.c_str(), true), 1) << "forced";
        EXPECT_EQ(Cache->getFileCount(), 0u);
        ASSERT_TRUE(handle.isLoaded()) << "the handle keeps its own reference";
        EXPECT_EQ(handle.getFile()->getReferenceCount(), 1);
        // A new handle of the path loads the file again beside the one still held.
        CColladaDatabase again(path.c_str());
        // The forced-out file is no longer found by its path, so two separate objects for one path
        // exist at this point.
        EXPECT_NE(again.getFile(), handle.getFile());
    }
    // Locals end in reverse order: again goes first and unloads the new entry, then handle gives
    // up the last reference to the old file.
    EXPECT_EQ(Cache->getFileCount(), 0u) << "the held file leaving does not take the new entry";
    // The returned reference is a temporary that ends with this statement. The file stays cached
    // all the same, which is why the next line gets 0 and not 3.
    Cache->get(path.c_str(), true);
    EXPECT_EQ(Cache->unload(path.c_str(), false), 0) << "only the cache held it";
}

TEST_F(ResFileManager, ZipContainersGiveThePreferredPayloadOrTheOther) {
    // Axis 2 marks the quantized payload and axis 0 the other one; the table of cases below relies
    // on this.
    save("little_endian_quantized.bdae", plainFile(2));
    save("little_endian_not_quantized.bdae", plainFile(0));
    kztest::writeFile(path("readme.txt"), "not a scene");
    const std::string q = "little_endian_quantized.bdae", nq = "little_endian_not_quantized.bdae";
    auto zip = [this](const std::string& name, const std::string& options, const std::string& entries) {
        // The command runs inside the folder so that the entries are stored under their bare
        // names. An ASSERT in a lambda leaves only the lambda: a failed zip marks the test as
        // failed, but the cases below still run.
        ASSERT_EQ(kztest::run("cd " + kztest::shellQuote(Dir.path()) + " && zip -q " + options + " " + name + " " +
                              entries),
                  0);
    };
    auto pyzip = [this](const std::string& name, const std::string& entries) {
        // With -c, sys.argv[0] is the option itself, so the container's name is argv[1] and the
        // entries follow from argv[2].
        const std::string script = "import sys, zipfile\n"
                                   "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                   "    for e in sys.argv[2:]: z.write(e)\n";
        ASSERT_EQ(kztest::run("cd " + kztest::shellQuote(Dir.path()) + " && " + kztest::python3() + " -c " +
                              kztest::shellQuote(script) + " " + name + " " + entries),
                  0);
    };
    zip("stored.bdae", "-0", q + " " + nq);
    zip("deflated.bdae", "-9", q + " " + nq);
    pyzip("python-both.bdae", q + " " + nq);
    pyzip("python-quantized.bdae", q);
    zip("only-not-quantized.bdae", "-0", nq);
    zip("neither.bdae", "-9", "readme.txt");

    struct Case {
        const char* File;
        bool PreferQuantized;
        int UpAxis; // -1: the load fails
    };
    // Where both payloads are present, the preference decides. Where only one is, it is taken
    // against the preference: python-quantized.bdae gives 2 although false was asked for, and
    // only-not-quantized.bdae gives 0 although true was.
    const Case cases[] = {
        {"stored.bdae", false, 0},          {"stored.bdae", true, 2},
        {"deflated.bdae", false, 0},        {"deflated.bdae", true, 2},
        {"python-both.bdae", false, 0},     {"python-both.bdae", true, 2},
        {"python-quantized.bdae", false, 2}, {"only-not-quantized.bdae", true, 0},
        {"neither.bdae", false, -1},        {"neither.bdae", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.File) + (c.PreferQuantized ? " quantized" : ""));
        // Each case needs an empty cache. In a shared one, the second request for stored.bdae
        // would get the payload already loaded for the first, whatever the new preference says.
        RefPtr<CColladaResFileManager> cache(new CColladaResFileManager(nullptr, FileSystem.get()));
        cache->setPreferQuantized(c.PreferQuantized);
        // Keeps a line logged by an earlier case from satisfying the check for an error below.
        log->clear();
        RefPtr<CColladaResFile> file = cache->get(path(c.File).c_str(), true);
        if (c.UpAxis < 0) {
            EXPECT_FALSE(file);
            EXPECT_EQ(cache->getFileCount(), 0u);
            EXPECT_TRUE(log->contains("neither", ELL_ERROR));
        } else {
            ASSERT_TRUE(file && file->getRoot());
            EXPECT_EQ(file->getRoot()->UpAxis, uint32_t(c.UpAxis));
        }
    }
}

TEST_F(ResFileManager, StopProbingEndsProbingAfterTheFirstPlainFile) {
    save("little_endian_not_quantized.bdae", plainFile(0));
    const std::string plain = save("plain.bdae", plainFile(1));
    // Both containers hold the same payload, so a different outcome for the second can only come
    // from the probing state.
    ASSERT_EQ(kztest::run("cd " + kztest::shellQuote(Dir.path()) +
                          " && zip -q -0 first.bdae little_endian_not_quantized.bdae && zip -q -0 second.bdae "
                          "little_endian_not_quantized.bdae"),
              0);
    Cache->setStopProbing(true);
    EXPECT_TRUE(Cache->get(path("first.bdae").c_str(), true)) << "a container while probing";
    // Opening a container does not end probing, even with stop-probing set.
    EXPECT_TRUE(Cache->getZipProbing());
    EXPECT_TRUE(Cache->get(plain.c_str(), true));
    EXPECT_FALSE(Cache->getZipProbing()) << "the first plain file ended probing";
    EXPECT_FALSE(Cache->get(path("second.bdae").c_str(), true)) << "now read as a plain file, which it is not";
    EXPECT_TRUE(log->contains("magic"));

    // Without stop-probing, plain files leave probing on.
    RefPtr<CColladaResFileManager> cache(new CColladaResFileManager(nullptr, FileSystem.get()));
    // The plain file comes first here as well, so the container after it shows that probing went
    // on.
    EXPECT_TRUE(cache->get(plain.c_str(), true));
    EXPECT_TRUE(cache->get(path("second.bdae").c_str(), true));
}

TEST_F(ResFileManager, AVersionMismatchLogsTheBannerOnceAndLoads) {
    const std::string path = save("old.bdae", plainFile(1, "0,0,0,700"));
    RefPtr<CColladaResFile> file = Cache->get(path.c_str(), true);
    ASSERT_TRUE(file && file->getRoot());
    // A version mismatch is only reported; the fix-ups run to the end and set the flag.
    EXPECT_EQ(file->getRoot()->FixedUp, 1u);
    // Seven lines, as many as the expected list holds. The third and fourth name the file and the
    // version found in it.
    const auto banner = linesFrom("- Error - Collada binary version check failed", 7);
    const std::vector<std::string> expected = {
        "- Error - Collada binary version check failed -----",
        "- Expected versions : 0,0,0,826",
        path,
        "0,0,0,700",
        "- The file will be loaded                            -",
        "- see CColladaDatabase::setVersionCheckBehavior(...) -",
        "------------------------------------------------------",
    };
    ASSERT_EQ(banner.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(banner[i].text, expected[i]);
        EXPECT_EQ(banner[i].level, 2);
    }
    // One run only: the fix-ups of a fixed-up file do nothing.
    log->clear();
    // The file's version still differs, so a second full run would log the banner again. An empty
    // log shows that postLoad stopped at the FixedUp flag.
    Cache->postLoad(file.get(), nullptr);
    EXPECT_TRUE(log->lines().empty());

    // A file with the expected version says nothing.
    log->clear();
    EXPECT_TRUE(Cache->get(save("new.bdae", plainFile()).c_str(), true));
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(ResFileManager, FixUpsResolveEffectsImagesMorphTargetsAndNodeReferences) {
    // The file of shared effects, and one using it by name.
    save("effects.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder& b) {
             SEffectDesc e;
             // Id and Name differ, so finding this effect through "#shared-id" shows that the
             // match is made on the id; the check on Name further down shows which effect was
             // found.
             e.Id = "shared-id";
             e.Name = "Shared";
             b.addEffect(e);
         }));
    const std::string main = save("main.bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        b.addImage("img0", "a.png");
        b.addImage("img1", "b.png");
        SEffectDesc own;
        own.Id = own.Name = "own";
        // Sampler parameters in the effect's own list and in a technique set's list.
        for (int32_t index : {-1, 1, 2}) {
            SParameterDesc p;
            p.Name = "s" + std::to_string(index);
            p.ValueType = 13;
            // With two images, 1 is the last valid index, 2 equals the count and -1 stands for no
            // image.
            p.ImageIndex = index;
            own.Parameters.push_back(p);
            own.Sets[2].Parameters.push_back(p);
        }
        b.addEffect(own);
        auto material = [&](const std::string& name, int32_t effect, const std::string& file) {
            SMaterialDesc m;
            m.Name = name;
            m.EffectIndex = effect;
            m.ExternalFile = file;
            // All materials carry the same reference. The ones with an index show that it is not
            // used to repair an index out of range, and "no file" shows that it resolves nothing
            // without an external file.
            m.EffectReference = "#shared-id";
            for (int32_t index : {-1, 0, 2}) {
                SParameterDesc p;
                p.Name = "t" + std::to_string(index);
                // The effect's samplers have value type 13 and these have 14; the image index of
                // both kinds is resolved.
                p.ValueType = 14;
                p.ImageIndex = index;
                m.Parameters.push_back(p);
            }
            b.addMaterial(m);
        };
        material("local", 0, "");
        material("one past", 1, "");
        material("far past", 7, "");
        material("external", -1, path("effects.bdae"));
        material("external again", -1, path("effects.bdae"));
        material("external missing", -1, path("nowhere.bdae"));
        material("no file", -1, "");
        // A morph whose index list holds a valid index, the count and -1.
        SGeometryDesc g;
        g.Name = "g0";
        b.addGeometry(g);
        g.Name = "g1";
        b.addGeometry(g);
        const SPlace data = w.addRecord(kResident, 32);
        const uint32_t indexes[] = {1, 2, 0xFFFFFFFFu};
        // The count of targets sits at byte 16 of the controller data and the pointer to the index
        // list at byte 20. With two geometries, index 1 is valid, while 2 and 0xFFFFFFFF are out
        // of range.
        w.setU32(data + 16, 3);
        w.setPointer(data + 20, w.addBytes(kResident, indexes, sizeof indexes));
        b.addController(SControllerDesc{1, "morph", data});
        // Nodes: one with an instance, one without.
        SNodeDesc withInstance;
        withInstance.Id = "emitter";
        withInstance.Instances.push_back(SInstanceDesc{3, instanceRecord(w, b, 24, "", "#g0")});
        SNodeDesc bare;
        bare.Id = "bare";
        b.addVisualScene("scene", "scene", {withInstance, bare});
        // Particle systems: mesh emission from each node and from a node that is not there;
        // extended ones with flag byte 1 and with bits 0 and 1.
        const SPlace systems = namedTable(w, b, ECRF_PARTICLE_SYSTEMS, 144, {"p0", "p1", "p2", "p3"});
        const char* references[] = {"#emitter", "#bare", "#ghost", "#emitter"};
        for (uint32_t i = 0; i < 4; ++i) {
            const SPlace r = systems + 144 * i;
            // The word at byte 80 selects the kind of emission, and 2 is emission from a mesh. The
            // last system has 0 but a reference that could be resolved, so only this word can keep
            // its result null.
            w.setI32(r + 80, i == 3 ? 0 : 2);
            const SPlace reference = w.addRecord(kResident, 8);
            setText(w, b, reference, references[i]);
            w.setPointer(r + 84, reference);
        }
        const SPlace extended = namedTable(w, b, ECRF_EXTENDED_PARTICLE_SYSTEMS, 312, {"x0", "x1"});
        for (uint32_t i = 0; i < 2; ++i) {
            const SPlace r = extended + 312 * i;
            // Both extended systems refer to the same valid node, so only the flag byte decides:
            // the value 1 is accepted, while 3, which also has bit 0 set, is not.
            w.setU8(r + 40, i == 0 ? 1 : 3);
            const SPlace reference = w.addRecord(kResident, 60);
            setText(w, b, reference, "#emitter");
            w.setPointer(r + 44, reference);
        }
    }));

    // This one call loads main.bdae and runs its fix-ups, and these load effects.bdae through the
    // same cache.
    RefPtr<CColladaResFile> file = Cache->get(main.c_str(), true);
    ASSERT_TRUE(file && file->getRoot());
    const SColladaRoot& root = *file->getRoot();
    EXPECT_EQ(root.FixedUp, 1u);

    // Effects: by index within the count, from the external file (listed once), none otherwise.
    ASSERT_EQ(root.Materials.Count, 7u);
    EXPECT_EQ(root.Materials[0].Effect, &root.Effects[0]);
    EXPECT_EQ(root.Materials[1].Effect, nullptr) << "an index equal to the count names no effect";
    EXPECT_EQ(root.Materials[2].Effect, nullptr);
    ASSERT_TRUE(root.Materials[3].Effect);
    // The effect belongs to another file, so the pointer is good only as long as that file stays
    // loaded. The dependency list checked below keeps it so.
    EXPECT_STREQ(root.Materials[3].Effect->Name, "Shared");
    EXPECT_EQ(root.Materials[4].Effect, root.Materials[3].Effect);
    ASSERT_EQ(file->getDependencies().size(), 1u);
    EXPECT_EQ(file->getDependencies()[0]->getPath(), path("effects.bdae").c_str());
    // An external file that cannot be found costs only this material its effect; the main file
    // still loads, and the error is logged.
    EXPECT_EQ(root.Materials[5].Effect, nullptr);
    EXPECT_TRUE(log->contains("File : [" + path("nowhere.bdae") + "] not found", ELL_ERROR));
    EXPECT_EQ(root.Materials[6].Effect, nullptr);

    // Samplers: -1 and indexes at or past the image count name no image.
    for (const SColladaMaterial& m : root.Materials) {
        ASSERT_EQ(m.Parameters.Count, 3u);
        EXPECT_EQ(m.Parameters[0].Image, nullptr);
        EXPECT_EQ(m.Parameters[1].Image, &root.Images[0]);
        EXPECT_EQ(m.Parameters[2].Image, nullptr);
    }
    const SColladaEffect& own = root.Effects[0];
    for (const SResArray<SColladaParameter>* list : {&own.Parameters, &own.Sets[2].Parameters}) {
        EXPECT_EQ((*list)[0].Image, nullptr);
        EXPECT_EQ((*list)[1].Image, &root.Images[1]);
        EXPECT_EQ((*list)[2].Image, nullptr);
    }

    // Morph targets.
    const SColladaController& morph = root.Controllers[0];
    // Bad indexes keep their place as null entries, so target i still belongs to index i of the
    // stored list. Users of the list have to expect null.
    ASSERT_EQ(morph.MorphTargets.Count, 3u);
    EXPECT_EQ(morph.MorphTargets[0], &root.Geometries[1]);
    EXPECT_EQ(morph.MorphTargets[1], nullptr);
    EXPECT_EQ(morph.MorphTargets[2], nullptr);

    // Node references: the node's first instance, or none.
    const SColladaNode& emitter = root.VisualScenes[0].Nodes[0];
    // One entry per particle system, in the same order, with null where nothing was resolved.
    ASSERT_EQ(root.ParticleSystemNodeInstances.Count, 4u);
    EXPECT_EQ(root.ParticleSystemNodeInstances[0], &emitter.Instances[0]);
    EXPECT_EQ(root.ParticleSystemNodeInstances[1], nullptr) << "a node without instances";
    EXPECT_EQ(root.ParticleSystemNodeInstances[2], nullptr) << "no such node";
    EXPECT_EQ(root.ParticleSystemNodeInstances[3], nullptr) << "not mesh emission";
    ASSERT_EQ(root.ExtendedParticleSystemNodeInstances.Count, 2u);
    EXPECT_EQ(root.ExtendedParticleSystemNodeInstances[0], &emitter.Instances[0]);
    EXPECT_EQ(root.ExtendedParticleSystemNodeInstances[1], nullptr) << "flag byte not exactly 1";

    // The shared-effects file goes with the file that depends on it.
    EXPECT_EQ(Cache->getFileCount(), 2u);
    // The test's own reference has to go first, or the unforced unload would answer 2. From here
    // on root, own, morph and emitter must not be used, as they refer to memory of the file about
    // to be unloaded.
    file = nullptr;
    EXPECT_EQ(Cache->unload(main.c_str(), false), 0);
    // Both entries are gone after one unload: the main file held the only other reference to
    // effects.bdae.
    EXPECT_EQ(Cache->getFileCount(), 0u);
}

TEST_F(ResFileManager, FilesOfBankOneAreNotFixedUp) {
    // Both the valid effect index and the odd version would leave a trace if the fix-ups ran: a
    // material with its effect set and a version banner in the log. The base address 0x80000000 is
    // what places the file in bank one.
    const std::string path = save("bank1.bdae", writeFile(
                                                    [](CSceneFileWriter&, CColladaFileBuilder& b) {
                                                        SEffectDesc e;
                                                        e.Id = e.Name = "e";
                                                        b.addEffect(e);
                                                        SMaterialDesc m;
                                                        m.Name = "m";
                                                        m.EffectIndex = 0;
                                                        b.addMaterial(m);
                                                        b.setVersion("old");
                                                    },
                                                    0x80000000u));
    RefPtr<CColladaResFile> file = Cache->get(path.c_str(), true);
    ASSERT_TRUE(file && file->getRoot());
    EXPECT_EQ(file->getRoot()->FixedUp, 0u);
    EXPECT_EQ(file->getRoot()->Materials[0].Effect, nullptr);
    EXPECT_FALSE(log->contains("version check"));
}

TEST_F(ResFileManager, AFileThatDoesNotLoadLeavesNoEntry) {
    SSceneFile broken = plainFile();
    // A wrong first byte is enough for the load to be refused.
    broken.Bytes[0] = 'X';
    const std::string path = save("broken.bdae", broken);
    EXPECT_FALSE(Cache->get(path.c_str(), true));
    EXPECT_EQ(Cache->getFileCount(), 0u);
    EXPECT_TRUE(log->contains(path, ELL_ERROR));
    // A handle on a file that did not load can still be used: its questions answer false or null,
    // so callers need not test isLoaded before each one.
    CColladaDatabase handle(path.c_str());
    EXPECT_FALSE(handle.isLoaded());
    EXPECT_EQ(handle.getRoot(), nullptr);
    EXPECT_EQ(handle.findNode("x"), nullptr);
    EXPECT_FALSE(handle.constructScene(nullptr, 3));

    // Nothing to fix up in a file stored as relocated: it has no root.
    CSceneFileWriter w;
    w.setStoredFlags(0x8000);
    RefPtr<CColladaResFile> rootless = Cache->get(save("rootless.bdae", sftest::build(w)).c_str(), true);
    // The file counts as loaded and is returned although it has no root, so a valid reference does
    // not spare a caller the check of getRoot.
    ASSERT_TRUE(rootless);
    EXPECT_TRUE(rootless->isLoaded());
    EXPECT_EQ(rootless->getRoot(), nullptr);
}

TEST_F(ResFileManager, AFileThatDependsOnItselfLoadsOnceInsteadOfWithoutEnd) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.finish();
    // path gives the name the file is about to be saved under, so the dependency leads straight
    // back to the file while it is still being loaded.
    w.setDependency(path("self.bdae"));
    const std::string self = save("self.bdae", sftest::build(w));
    // The dependency's load is refused; as with any dependency that does not load, the file
    // itself loads.
    EXPECT_TRUE(Cache->get(self.c_str(), true));
    EXPECT_TRUE(log->contains("depends on itself", ELL_ERROR));
    EXPECT_EQ(Cache->getFileCount(), 1u);
}

TEST_F(ResFileManager, AnswersWhichFileDefinesAnEffectAndTheTotalSize) {
    auto effects = [](std::vector<std::string> ids) {
        return writeFile([ids](CSceneFileWriter&, CColladaFileBuilder& b) {
            for (const std::string& id : ids) {
                SEffectDesc e;
                e.Id = id;
                e.Name = "name of " + id;
                b.addEffect(e);
            }
        });
    };
    const SSceneFile second = effects({"Shared", "Own"}), first = effects({"Shared"});
    // b.bdae is loaded before a.bdae, so the answer a.bdae for "Shared" shows that path order
    // decides and not the order of loading.
    RefPtr<CColladaResFile> b = Cache->get(save("b.bdae", second).c_str(), true);
    RefPtr<CColladaResFile> a = Cache->get(save("a.bdae", first).c_str(), true);
    EXPECT_EQ(Cache->findFileDefiningEffect("Shared"), path("a.bdae").c_str()) << "the first in path order";
    EXPECT_EQ(Cache->findFileDefiningEffect("Own"), path("b.bdae").c_str());
    EXPECT_EQ(Cache->findFileDefiningEffect("name of Own"), "") << "effects are defined by their id";
    EXPECT_EQ(Cache->findFileDefiningEffect("None"), "");
    EXPECT_EQ(Cache->getTotalBdaeSize(), first.Bytes.size() + second.Bytes.size());
    {
        // A file that leaves the cache leaves the sum: forced out while held, or with its last
        // database handle; loaded again, it counts once.
        EXPECT_EQ(Cache->unload(path("a.bdae").c_str(), true), 1);
        EXPECT_EQ(Cache->getTotalBdaeSize(), second.Bytes.size());
        const std::string third = save("c.bdae", effects({"Third"}));
        { CColladaDatabase db(third.c_str()); }
        EXPECT_EQ(Cache->getTotalBdaeSize(), second.Bytes.size());
        // The assignment also releases the forced-out object, so a now refers to the newly loaded
        // one.
        a = Cache->get(path("a.bdae").c_str(), true);
        EXPECT_EQ(Cache->getTotalBdaeSize(), first.Bytes.size() + second.Bytes.size());
    }

    // The material's attribute answers through the process-wide cache.
    ASSERT_EQ(CColladaResFileManager::getInstance(), Cache.get());
    mrtest::RendererBuilder builder;
    builder.beginTechnique("t");
    builder.addPass(nullptr);
    // "Own" is an effect id that only b.bdae defines, so the attribute can be found through the
    // renderer's name and has one possible answer.
    RefPtr<CMaterialRenderer> renderer = builder.build(nullptr, "Own");
    RefPtr<CMaterial> material = CMaterial::allocate(renderer.get(), "m");
    RefPtr<CAttributes> attributes = FileSystem->createEmptyAttributes(nullptr);
    material->serializeAttributes(attributes.get());
    EXPECT_STREQ(attributes->getString("BDAE File").c_str(), path("b.bdae").c_str());
}
