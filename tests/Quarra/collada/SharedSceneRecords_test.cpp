// Scene files whose node arrays and level-of-detail levels are reached from several places:
// loaded with each shared record built once, and refused when building their scenes (a scene
// node per path) would take more than the file's size allows; hostile files of that kind load
// or are refused at once, and a mutation fuzz of such files stays in bounds and in time.
#include "ColladaTestKit.h"

#include <time.h>

#include <random>
#include <set>

using namespace coltest;

namespace {

// CPU time of this thread: the bounds below hold on a loaded machine too.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The words of a file's shared records that a mutation aims at.
struct SharedPlaces {
    std::vector<SPlace> Counts;
    std::vector<SPlace> Pointers;
    std::vector<SPlace> Records;
};

// A visual scene (named `sceneInstances` times by scene instances) of node arrays `depth` deep,
// each of two nodes whose children are both the next array. The first node of the first array
// has a level-of-detail node whose levels are `levels` deep: each level holds an embedded node
// and, as further nodes, one array of two leaves that every level shares, and names the next
// level twice as nested levels.
SSceneFile sharedFile(uint32_t depth, uint32_t levels, uint32_t sceneInstances = 1, SharedPlaces* places = nullptr) {
    SharedPlaces unused;
    SharedPlaces& p = places ? *places : unused;
    return writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        b.addController(SControllerDesc{3, "lodsel", {}});
        std::vector<SPlace> arrays, levelRecords;
        for (uint32_t k = 0; k < depth; ++k) arrays.push_back(w.addRecord(kResident, 160));
        for (uint32_t k = 0; k < levels; ++k) levelRecords.push_back(w.addRecord(kResident, 100));
        const SPlace leaves = w.addRecord(kResident, 160);
        SNodeDesc leaf;
        leaf.Id = "leaf";
        b.writeNode(leaves, leaf);
        b.writeNode(leaves + 80, leaf);
        p.Records.push_back(leaves);
        p.Records.insert(p.Records.end(), arrays.begin(), arrays.end());
        p.Records.insert(p.Records.end(), levelRecords.begin(), levelRecords.end());
        for (uint32_t k = 0; k < depth; ++k)
            for (uint32_t i = 0; i < 2; ++i) {
                const SPlace n = arrays[k] + 80 * i;
                SNodeDesc desc;
                desc.Id = "n" + std::to_string(k);
                if (k == 0 && i == 0 && levels) desc.Instances.push_back(SInstanceDesc{15, levelRecords[0]});
                b.writeNode(n, desc);
                if (k + 1 == depth) continue;
                w.setU32(n + 56, 2);
                w.setPointer(n + 60, arrays[k + 1]);
                p.Counts.push_back(n + 56);
                p.Pointers.push_back(n + 60);
            }
        for (uint32_t k = 0; k < levels; ++k) {
            const SPlace level = levelRecords[k];
            setText(w, b, level, "#lodsel");
            SNodeDesc embedded;
            embedded.Id = "level" + std::to_string(k);
            b.writeNode(level + 4, embedded);
            w.setU32(level + 84, 2);
            w.setPointer(level + 88, leaves);
            p.Counts.push_back(level + 84);
            p.Pointers.push_back(level + 88);
            if (k + 1 == levels) continue;
            const SPlace entries = w.addRecord(kResident, 16);
            w.setU32(level + 92, 2);
            w.setPointer(level + 96, entries);
            w.setPointer(entries + 4, levelRecords[k + 1]);
            w.setPointer(entries + 12, levelRecords[k + 1]);
            p.Counts.push_back(level + 92);
            p.Pointers.insert(p.Pointers.end(), {level + 96, entries + 4, entries + 12});
            p.Records.push_back(entries);
        }
        const SPlace scene = w.addRecord(kResident, 16);
        setText(w, b, scene, "vs");
        setText(w, b, scene + 4, "shared");
        w.setU32(scene + 8, depth ? 2 : 0);
        if (depth) w.setPointer(scene + 12, arrays[0]);
        p.Counts.push_back(scene + 8);
        p.Pointers.push_back(scene + 12);
        b.setTable(ECRF_VISUAL_SCENES, 1, scene);
        for (uint32_t i = 0; i < sceneInstances; ++i) b.addSceneInstance(6, "#vs");
    });
}

size_t startingWith(const CallLog& log, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& c : log.Calls) n += c.rfind(prefix, 0) == 0;
    return n;
}

// Reads every text and record of the native scene graph, each shared array and level once.
uint64_t touchLevel(const SColladaLodLevel& level, std::set<const void*>& seen);

uint64_t touchNodes(const SResArray<SColladaNode>& nodes, std::set<const void*>& seen) {
    if (!nodes.Items || !seen.insert(nodes.Items).second) return 0;
    uint64_t sum = 0;
    for (const SColladaNode& n : nodes) {
        for (const char* text : {n.Id, n.Name, n.ScopeId}) sum += text ? std::strlen(text) : 0;
        for (uint32_t i = 0; i < n.Record.Size && i < 80; ++i) sum += n.Record.Data[i];
        for (const SColladaInstance& instance : n.Instances) {
            sum += instance.Type + instance.LodEntries.Count;
            if (instance.Level) sum += touchLevel(*instance.Level, seen);
        }
        sum += touchNodes(n.Children, seen);
    }
    return sum;
}

uint64_t touchLevel(const SColladaLodLevel& level, std::set<const void*>& seen) {
    if (!seen.insert(level.Record.Data).second) return 0;
    uint64_t sum = level.Controller ? std::strlen(level.Controller) : 0;
    sum += touchNodes(SResArray<SColladaNode>{const_cast<SColladaNode*>(&level.Node), 1}, seen);
    sum += touchNodes(level.Nodes, seen);
    for (const SColladaLodLevel& nested : level.Nested) sum += touchLevel(nested, seen);
    return sum;
}

struct SharedSceneRecords : testing::Test, CacheFixture {
    kztest::ScopedLogger log;
};

} // namespace

TEST_F(SharedSceneRecords, SharedRecordsLoadOnceAndScenesBuildWithinTheFilesSize) {
    // Within the file's allowance (4096 for files this small) a scene builds a node per path;
    // past it the file is refused as it loads, at once: the hostile ones took seconds (20
    // levels) or never ended (30 arrays). Building thousands of nodes takes its time.
    const struct {
        const char* what;
        uint32_t depth, levels, instances;
        bool loads;
        size_t nodes;  // "node" calls of the factory
        const char* line;
        double seconds;
    } cases[] = {
        {"arrays 11 deep: 4094 nodes", 11, 0, 1, true, 4094, nullptr, 1.0},
        {"arrays 12 deep: 8190 nodes", 12, 0, 1, false, 0, "8190 scene nodes, instances and levels", 0.1},
        {"arrays 30 deep", 30, 0, 1, false, 0, "scene nodes, instances and levels through records they share", 0.1},
        {"levels 3 deep", 1, 3, 1, true, 2 + 1 + 2 + 4 + 7 * 2, nullptr, 0.1},
        {"levels 20 deep", 1, 20, 1, false, 0, "more than the 4096", 0.1},
        {"a scene named three times, two fit", 10, 0, 3, true, 2 * 2046, "the rest are not built", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log->clear();
        const std::string path = save(std::string(c.what) + ".bdae", sharedFile(c.depth, c.levels, c.instances));
        RecordingFactory factory;
        const double start = threadSeconds();
        CColladaDatabase db(path.c_str(), &factory);
        RefPtr<CRootSceneNode> root = db.isLoaded() ? db.constructScene(nullptr, 0) : nullptr;
        EXPECT_LT(threadSeconds() - start, c.seconds);
        EXPECT_EQ(db.isLoaded(), c.loads);
        EXPECT_EQ(startingWith(factory.Log, "node "), c.nodes);
        if (c.line) {
            EXPECT_TRUE(log->contains(c.line, ELL_ERROR));
        } else {
            EXPECT_TRUE(log->lines().empty());
        }
    }
}

TEST_F(SharedSceneRecords, ALevelReachedTwiceIsBuiltOnceAndDrawnOnEachPath) {
    const std::string path = save("levels.bdae", sharedFile(1, 3));
    RecordingFactory factory;
    CColladaDatabase db(path.c_str(), &factory);
    ASSERT_TRUE(db.isLoaded());
    const SColladaInstance& lod = db.getRoot()->VisualScenes[0].Nodes[0].Instances[0];
    ASSERT_EQ(lod.Type, 15u);
    ASSERT_TRUE(lod.Level);
    // The two nested entries of a level are one record: one native level, its arrays shared.
    const SColladaLodLevel& first = lod.Level->Nested[0];
    const SColladaLodLevel& second = lod.Level->Nested[1];
    EXPECT_EQ(first.Record.Data, second.Record.Data);
    EXPECT_EQ(first.Nested.Items, second.Nested.Items);
    EXPECT_EQ(first.Nodes.Items, lod.Level->Nodes.Items) << "the leaves, shared by every level";
    RefPtr<CRootSceneNode> root = db.constructScene(nullptr, 0);
    ASSERT_TRUE(root);
    EXPECT_EQ(factory.Log.count("node level0"), 1u);
    EXPECT_EQ(factory.Log.count("node level1"), 2u);
    EXPECT_EQ(factory.Log.count("node level2"), 4u);
}

// Mutations of the counts and pointers of shared records (arrays and levels reached twice):
// loops, records turned into others' places, counts far past their records. Every file loads
// or is refused, what loads builds no more than its size allows, and each case takes little
// time (run under AddressSanitizer and UBSan).
TEST_F(SharedSceneRecords, MutatedSharedRecordsLoadOrFailInBoundsAndInTime) {
    SharedPlaces places;
    const SSceneFile base = sharedFile(6, 5, 2, &places);
    std::mt19937 rng(1091);
    const uint32_t counts[] = {0, 1, 2, 3, 4, 7, 255, 4096, 0x7FFFFFFF, 0xFFFFFFFF};
    const int32_t shifts[] = {0, 0, 0, 4, -4, 80, 84, 96, 160};
    int loaded = 0, built = 0, refused = 0;
    uint64_t sink = 0;
    for (int round = 0; round < 300; ++round) {
        SSceneFile file = base;
        const int mutations = 1 + int(rng() % 3);
        for (int k = 0; k < mutations; ++k) {
            switch (rng() % 4) {
            case 0:
                file.put32(base.offsetOf(places.Counts[rng() % places.Counts.size()]), counts[rng() % std::size(counts)]);
                break;
            case 1:
            case 2: {
                // A pointer turned to another shared record, or next to one.
                const uint32_t target = base.offsetOf(places.Records[rng() % places.Records.size()]);
                file.put32(base.offsetOf(places.Pointers[rng() % places.Pointers.size()]),
                           base.Base + uint32_t(int32_t(target) + shifts[rng() % std::size(shifts)]));
                break;
            }
            default: {
                const uint32_t at = base.offsetOf(places.Records[rng() % places.Records.size()]) + rng() % 100;
                if (at < file.Bytes.size()) file.Bytes[at] = uint8_t(rng());
                break;
            }
            }
        }
        const std::string path = save("fuzz" + std::to_string(round) + ".bdae", file);
        RecordingFactory factory;
        const double start = threadSeconds();
        {
            CColladaDatabase db(path.c_str(), &factory);
            if (db.isLoaded()) {
                ++loaded;
                std::set<const void*> seen;
                for (const SColladaVisualScene& scene : db.getRoot()->VisualScenes) sink += touchNodes(scene.Nodes, seen);
                EXPECT_EQ(db.findNode("none"), nullptr);
                RefPtr<CRootSceneNode> root = db.constructScene(nullptr, 0);
                built += root ? 1 : 0;
                EXPECT_LE(factory.Log.Calls.size(), 2 * db.getRoot()->ConstructionLimit + 16) << round;
            } else {
                ++refused;
            }
        }
        EXPECT_LT(threadSeconds() - start, 0.5) << round;
    }
    EXPECT_NE(sink, 0u);
    // Some files survive their mutations, some do not.
    EXPECT_GT(loaded, 30);
    EXPECT_GT(refused, 30);
    EXPECT_EQ(built, loaded);
}
