// How level objects show: LOD node groups by camera distance, markers, sun occlusion,
// multilight techniques, the frustum test (against GLM) and pooled effect nodes.
#include "PresentationKit.h"

#include "Game/HUD/Minimap.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Varkon/Character.h"

#include "../../LogCapture.h"
#include "../Vehicles/VehicleKit.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <random>

using namespace presenttest;
using quarra::box3d;
using quarra::ISceneNode;
using quarra::vector3d;

namespace {

// A LOD class list whose class 1 switches at the given distances (in hundreds of units).
void SetLodClass(GameObjectManager* manager, std::vector<float> switches) {
    // assign replaces the whole list, so a later call in the same test drops the earlier
    // distances. Class 0 keeps its defaults; the models of ModelObject use class 1. A switch of 10
    // stands for 1000 units.
    manager->lodClasses.assign(2, LodClass());
    manager->lodClasses[1].name = "props";
    manager->lodClasses[1].switchDistances = std::move(switches);
}

// One digit for each part in the order given, so "101" means that the first and third are shown.
// The parts are the named parent nodes returned by AddMeshPart, not the meshes below them, so the
// string tells how the groups switch those parents.
std::string Shown(const std::vector<PartNode*>& parts) {
    std::string out;
    for (PartNode* p : parts) out += p->isVisible() ? "1" : "0";
    return out;
}

// An object of class Object at `at` with a model of parts of those parent names, LOD class 1,
// groups built.
template <class Object = LevelObject>
Object* ModelObject(GameObjectManager* manager, const std::vector<const char*>& parents,
                    std::vector<PartNode*>* parts, const vector3d& at = vector3d()) {
    // Objects handed to the manager's list are made with true; those a test keeps itself, on the
    // stack or in a unique_ptr, are made with false.
    auto* o = new Object(true);
    o->name = "model";
    o->sceneNode = RefPtr<ISceneNode>(new LoadedModelNode("model"));
    // The mesh type cycles with the index, so a model of three parts has one mesh of each type and
    // fails the test if grouping passes over one of them.
    for (size_t i = 0; i < parents.size(); ++i)
        parts->push_back(AddMeshPart(o->sceneNode.get(), parents[i], kMeshNodeTypes[i % 3]));
    o->SetPosition(at);
    o->lodClass = 1;
    // Grouping needs the node tree and lodClass, so it comes after both are set; with class 0 or
    // 255 the object would get no groups at all.
    o->BuildNodeGroups();
    manager->AddToList(o, 0);
    return o;
}

} // namespace

TEST_F(Presentation, LodGroupsFollowTheCameraDistance) {
    SetLodClass(manager, {10, 50});
    std::vector<PartNode*> parts;
    // x_body carries no level suffix and belongs to group 0, which is why the expected strings
    // show the first and third parts together.
    LevelObject* o = ModelObject(manager, {"x_lod0", "x_lod1", "x_body"}, &parts, vector3d(100, 0, 0));
    ASSERT_TRUE(o->HasNodeGroups());

    struct Step {
        float cameraX;
        const char* shown;
        int group;
    };
    // The object stands at x = 100, so the distance is cameraX minus 100, divided by 100 before it
    // meets the switches. 600 gives 5.0, which is below 10 and brings the object back from group 1
    // to group 0.
    const Step steps[] = {
        {100, "101", 0},    // at the object
        {1099, "101", 0},   // 999 units: 9.99 is below the first switch
        {1100, "010", 1},   // 10.0 is not below it
        {90100, "010", 1},  // past every switch: the last group
        {600, "101", 0},
    };
    for (const Step& s : steps) {
        // The camera moves before Update, because Update chooses the group from the camera
        // position it finds at that moment.
        CameraManager::GetInstance()->SetPosition(vector3d(s.cameraX, 0, 0));
        o->Update();
        EXPECT_EQ(Shown(parts), s.shown) << s.cameraX;
        EXPECT_EQ(o->lodGroup, s.group) << s.cameraX;
    }

    // A cinematic, or the player driving the object's vehicle, shows group 0 at any distance.
    CameraManager::GetInstance()->SetPosition(vector3d(5000, 0, 0));
    // 4900 units are 49.0, past the switch at 10, so the object starts in group 1 and the "101"
    // below can only come from the cinematic.
    o->Update();
    ASSERT_EQ(o->lodGroup, 1);
    ScriptManager::GetInstance()->SetCinematicPlaying(true);
    o->Update();
    EXPECT_EQ(Shown(parts), "101");
    ScriptManager::GetInstance()->SetCinematicPlaying(false);
    // The cinematic leaves no lasting choice: the next Update goes by the distance again.
    o->Update();
    EXPECT_EQ(o->lodGroup, 1);

    // A vehicle shows its groups through its own body, interior and window nodes: group 0 the body
    // and interior, group 1 the body and the simple windows.
    std::vector<PartNode*> carParts;
    // The car stands at the same place as the object above, so by distance alone it would show
    // group 1. The state of the fourth part is cut off by substr in the checks.
    TestVehicle* car = ModelObject<TestVehicle>(manager, {"car_body-node", "interior-node", "windows_lod1-node", "x_lod1"},
                                                &carParts, vector3d(100, 0, 0));
    car->FindLodNodes(car->sceneNode.get());
    car->SetMetaType(AddMetaType("model", 4, {}, true));
    // The seat has to exist before m_seats[0] is given an occupant.
    car->SetSeatCount(1);
    Character player(false);
    SetPlayerObject(&player);
    car->m_seats[0].occupant = &player;
    // The camera is still 49.0 away, yet the player in seat 0 brings up group 0: body and interior
    // shown, simple windows hidden.
    car->Update();
    EXPECT_EQ(Shown(carParts).substr(0, 3), "110");
    car->m_seats[0].occupant = nullptr;
    // With the seat empty the distance decides again, and group 1 swaps the interior for the
    // simple windows while the body stays.
    car->Update();
    EXPECT_EQ(Shown(carParts).substr(0, 3), "101");
}

TEST_F(Presentation, EmptyGroupsFallBackDownwards) {
    std::vector<PartNode*> parts;
    // Groups 0, 2 and 4 have a part and 1, 3 and 5 have none. The groups are asked for directly,
    // without Update, so no switch distances are needed here.
    LevelObject* o = ModelObject(manager, {"a_lod0", "a_lod2", "a_lod4"}, &parts);
    // Group 3 is empty, so the search steps down to 2; the return value is the group really shown,
    // not the one asked for.
    EXPECT_EQ(o->SelectNodeGroup(3), 2);
    EXPECT_EQ(Shown(parts), "010");
    EXPECT_EQ(o->SelectNodeGroup(5), 4);
    EXPECT_EQ(o->SelectNodeGroup(9), 4) << "beyond the last group";
    // ForceNodeGroup falls back in the same way, from the empty group 1 to 0, and lodGroup holds
    // the result of the fallback.
    o->ForceNodeGroup(1);
    EXPECT_EQ(o->lodGroup, 0);
    EXPECT_EQ(Shown(parts), "100");

    // Level names in any letter case, as the character models write them: "_LOD1" is group 1,
    // not a part of group 0 shown with "_Lod0".
    std::vector<PartNode*> mixed;
    LevelObject* character = ModelObject(manager, {"char_x_Lod0", "char_x_LOD1", "char_x_lod2"}, &mixed);
    EXPECT_EQ(character->SelectNodeGroup(0), 0);
    EXPECT_EQ(Shown(mixed), "100");
    EXPECT_EQ(character->SelectNodeGroup(1), 1);
    EXPECT_EQ(Shown(mixed), "010");

    // Groups 0 to 2 empty: group 0 is chosen all the same, and every node is hidden.
    std::vector<PartNode*> high;
    // The search only goes down: from 2 through 1 to 0 it finds nothing, and the filled group 3
    // just above is not tried.
    LevelObject* far = ModelObject(manager, {"b_lod3", "b_lod5"}, &high);
    EXPECT_EQ(far->SelectNodeGroup(2), 0);
    EXPECT_EQ(Shown(high), "00");

    // No "_lod" parent, or a class without groups: no groups; SelectNodeGroup answers its argument.
    std::vector<PartNode*> plain;
    LevelObject* unsuffixed = ModelObject(manager, {"body", "wheels"}, &plain);
    EXPECT_FALSE(unsuffixed->HasNodeGroups());
    // The argument comes back unchanged, so the return value alone does not tell whether the
    // object has groups; HasNodeGroups does.
    EXPECT_EQ(unsuffixed->SelectNodeGroup(3), 3);
    // The part name c_lod1 would be enough to form a group, so it is the class number alone that
    // prevents it here.
    for (uint8_t lodClass : {uint8_t(0), uint8_t(255)}) {
        LevelObject o2(false);
        o2.sceneNode = RefPtr<ISceneNode>(new LoadedModelNode("classless"));
        AddMeshPart(o2.sceneNode.get(), "c_lod1");
        o2.lodClass = lodClass;
        o2.BuildNodeGroups();
        EXPECT_FALSE(o2.HasNodeGroups()) << int(lodClass);
    }
}

TEST_F(Presentation, BadGroupNumbersAndSwitchListsAreLoggedAndBounded) {
    // The capture starts before ModelObject because the bad numbers are logged while the groups
    // are built.
    gametest::LogCapture log;
    std::vector<PartNode*> parts;
    // Three of these names give no usable group: 7 is above the highest group 5, one has no number
    // and one is negative. Each is logged once.
    LevelObject* o = ModelObject(manager, {"d_lod0", "d_lod7", "d_lod", "d_lod-1", "d_lod1"}, &parts);
    ASSERT_TRUE(o->HasNodeGroups());
    EXPECT_EQ(log.count("no LOD group number"), 3u);
    EXPECT_EQ(o->SelectNodeGroup(1), 1);
    // Choosing group 1 hides d_lod0 and shows d_lod1. The three skipped parts belong to no group,
    // so they stay visible as they were created.
    EXPECT_EQ(Shown(parts), "01111") << "skipped parts are left as they were";

    // Eight switch distances: group 5 at the most; none: group 0. One line per class.
    SetLodClass(manager, {1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<PartNode*> six;
    LevelObject* many = ModelObject(manager, {"e_lod0", "e_lod1", "e_lod2", "e_lod3", "e_lod4", "e_lod5"}, &six);
    // 750 units are 7.5, which is below the eighth switch but not the seventh. That would be group
    // 7, and it is held to 5, the highest group there is.
    CameraManager::GetInstance()->SetPosition(vector3d(750, 0, 0));
    many->Update();
    // The second Update meets the same long list again, to show that the log line is not repeated
    // each frame.
    many->Update();
    EXPECT_EQ(many->lodGroup, 5);
    EXPECT_EQ(Shown(six), "000001");
    manager->lodClasses[1].switchDistances.clear();
    many->Update();
    EXPECT_EQ(many->lodGroup, 0);
    // Class 1 had a bad list twice, first with eight distances and then with none, and still has
    // one line.
    EXPECT_EQ(log.count("switch distances, not 1 to 6"), 1u);
}

TEST_F(Presentation, MarkersComeFromTheirPoolSlotsAndGoBack) {
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    // The pool builds its nodes through this maker, so each marker has an animator with a
    // TestClip, which ClipOf needs further down.
    pool->SetModelMaker([](const std::string& file) { return AnimatedNode(file); });
    // The marker variant indexes markerSlots and markerIcons alike: variant 0 is marker_a with
    // icon 0x117, variant 1 is marker_b with icon 42.
    manager->markerSlots = {pool->RegisterFile("marker_a.bdae", 6, nullptr), pool->RegisterFile("marker_b.bdae", 6, nullptr)};
    manager->markerIcons = {0x117, 42};

    struct Tall : LevelObject {
        Tall() : LevelObject(true) {}
        float GetMarkerHeight() const override { return 250.0f; }
    };
    auto* o = new Tall;
    o->name = "target";
    o->sceneNode = RefPtr<ISceneNode>(new LoadedModelNode("target"));
    manager->AddToList(o, 0);
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    // The map points live in a singleton and could hold entries from an earlier test.
    menus->mapPoints.clear();

    // -1 without a marker only resets the variant.
    o->markerVariant = 1;
    o->SetMarker(-1);
    EXPECT_EQ(o->markerVariant, -1);
    EXPECT_EQ(pool->GetGiveBacks(), 0);

    o->SetMarker(0);
    ASSERT_TRUE(o->markerNode);
    // mapIcon keeps eight bits of the table value, so 0x117 becomes 0x17.
    EXPECT_EQ(o->mapIcon, 0x17) << "the low byte";
    EXPECT_EQ(o->markerNode->getParent(), o->sceneNode.get());
    EXPECT_EQ(o->markerNode->getPosition(), vector3d(0, 0, 250));
    EXPECT_TRUE(o->markerNode->isTrulyVisible());
    EXPECT_TRUE(ClipOf(o->markerNode.get())->getLoop());
    EXPECT_EQ(pool->GetTakes(), 1);

    // The same variant: nothing.
    o->SetMarker(0);
    EXPECT_EQ(pool->GetTakes(), 1);

    // A new variant while one shows: the old marker, its minimap entry and its map points go.
    menus->AddMapPoint(o, 7);
    menus->AddMapPoint(o, 8);
    // Emptying the record of calls here means that the Minimap calls checked below come from the
    // change of variant alone.
    TakeStandInCalls();
    // The old pointer is kept for comparison only and is not followed after the marker has gone
    // back to the pool.
    ISceneNode* old = o->markerNode.get();
    o->SetMarker(1);
    EXPECT_EQ(pool->GetGiveBacks(), 1);
    EXPECT_EQ(Calls("Minimap"), std::vector<std::string>{"Minimap::Remove target"});
    EXPECT_FALSE(menus->HasMapPoint(o));
    ASSERT_TRUE(o->markerNode);
    EXPECT_NE(o->markerNode.get(), old);
    EXPECT_EQ(pool->GetFile(o->markerPoolSlot), "marker_b.bdae");
    EXPECT_EQ(o->mapIcon, 42);

    // Hidden markers are replaced without those removals.
    o->HideMarker();
    EXPECT_FALSE(o->markerNode->isVisible());
    o->ShowMarker(true);
    EXPECT_TRUE(o->markerNode->isVisible());

    // A variant past the table: a log line and no marker.
    gametest::LogCapture log;
    // Two variants exist, so 5 is out of range. The marker that was showing is taken away as well,
    // and the variant returns to -1.
    o->SetMarker(5);
    EXPECT_EQ(log.count("marker variant 5"), 1u);
    EXPECT_FALSE(o->markerNode);
    EXPECT_EQ(o->markerVariant, -1);

    // Without a scene node only the icon changes.
    LevelObject bare(false);
    bare.SetMarker(1);
    EXPECT_FALSE(bare.markerNode);
    EXPECT_EQ(bare.mapIcon, 42);
    // The variant is recorded even though there is no node to hang a marker on.
    EXPECT_EQ(bare.markerVariant, 1);
}

namespace {

// An object whose materials follow the sun occlusion.
class Occluded : public LevelObject {
public:
    Occluded() : LevelObject(true) {}
    // The method is const but hands out a pointer through which the set is changed, hence the
    // mutable field.
    SunOcclusionParams* GetSunOcclusionParams() const override { return &params; }
    mutable SunOcclusionParams params;
};

} // namespace

TEST_F(Presentation, SunOcclusionIsLookedUpEachUpdateAndRecomputedEveryEighth) {
    // The factor is the second parameter, index 1, and the flat renderer lacks it. Of the three
    // materials two are therefore collected, both with index 1.
    RefPtr<quarra::CMaterialRenderer> lit = Renderer("lit", {"t"}, {"Colour", "SunOcclusionFactor"});
    RefPtr<quarra::CMaterialRenderer> flat = Renderer("flat", {"t"}, {"Colour"});
    RefPtr<PartNode> node(new PartNode("house"));
    node->materials = {quarra::CMaterial::allocate(lit.get()), quarra::CMaterial::allocate(flat.get()),
                       quarra::CMaterial::allocate(lit.get())};
    auto* o = new Occluded;
    o->sceneNode = node;
    manager->AddToList(o, 0);
    // PostUpdate writes through the parameter set collected here, so this comes first; a changed
    // scene node needs another call, as the end of the test shows.
    o->ApplySunOcclusion();
    ASSERT_EQ(o->params.count, 2);
    EXPECT_EQ(o->params.paramIndices, (std::vector<int32_t>{1, 1}));

    SunOcclusionManager* so = SunOcclusionManager::GetInstance();
    so->defaultFactor = 0.25f;
    // The minimum lies above the looked-up factor, so the larger value wins: 0.4 and not 0.25.
    DayTime::GetInstance()->SetMinOcclusion(0.4f);
    for (int i = 1; i <= 16; ++i) {
        EXPECT_FLOAT_EQ(o->PostUpdate(), 0.4f) << i;
        // Integer division gives the expected count: 0 up to the seventh update, 1 from the eighth
        // to the fifteenth, 2 at the sixteenth. The lookups go up by one each time.
        EXPECT_EQ(so->recomputes, i / 8) << i;
    }
    EXPECT_EQ(so->lookups, 16);
    EXPECT_FLOAT_EQ(FloatOf(node->materials[0].get(), "SunOcclusionFactor"), 0.4f);
    EXPECT_FLOAT_EQ(FloatOf(node->materials[2].get(), "SunOcclusionFactor"), 0.4f);
    DayTime::GetInstance()->SetMinOcclusion(0.0f);
    so->defaultFactor = 0.75f;
    // Sixteen updates have just ended a countdown, so the new factor arrives with the last of
    // these eight.
    for (int i = 0; i < 8; ++i) o->PostUpdate();
    EXPECT_FLOAT_EQ(FloatOf(node->materials[0].get(), "SunOcclusionFactor"), 0.75f) << "after the next recompute";
    EXPECT_EQ(so->playerLookups, 0);
    // As the player's object, it has its factor looked up through the player's own path, counted
    // apart.
    SetPlayerObject(o);
    o->PostUpdate();
    EXPECT_EQ(so->playerLookups, 1);
    SetPlayerObject(nullptr);

    // Without a parameter set: 1.0, no lookup, countdown untouched.
    LevelObject plain(false);
    const int lookups = so->lookups;
    EXPECT_EQ(plain.PostUpdate(), 1.0f);
    EXPECT_EQ(plain.sunOcclusionCountdown, 8);
    EXPECT_EQ(so->lookups, lookups);
    // An empty set: 1.0 and no lookup either.
    o->sceneNode = nullptr;
    o->ApplySunOcclusion();
    EXPECT_EQ(o->params.count, 0);
    EXPECT_EQ(o->PostUpdate(), 1.0f);
    EXPECT_EQ(so->lookups, lookups);
}

TEST_F(Presentation, MultilightSwitchesTheFourTechniquePairsOfItsRendererOnly) {
    // The position in this list is the technique number. Each one-light technique at 0 to 3 has
    // its two-light partner four places on; number 8 has no partner and must stay as it is.
    const std::vector<const char*> names = {
        "L1_----_----_----_----_----_----", "L1_----_----_----_Nm_----_----", "L1_----_At_----_Nm_----_----",
        "L1_----_Al_----_Nm_----_----",     "L2_----_----_----_----_----_----", "L2_----_----_----_Nm_----_----",
        "L2_----_At_----_Nm_----_----",     "L2_----_Al_----_Nm_----_----",     "L1_----_----_Sp_----_----_----"};
    RefPtr<quarra::CMaterialRenderer> multi = Renderer("Multilight-fx", names, {});
    // The same technique names under another renderer name show that the renderer's name decides,
    // not the techniques it has.
    RefPtr<quarra::CMaterialRenderer> other = Renderer("Other-fx", names, {});
    RefPtr<PartNode> node(new PartNode("block"));
    for (uint8_t t = 0; t < names.size(); ++t) {
        node->materials.push_back(quarra::CMaterial::allocate(multi.get()));
        node->materials.back()->setTechnique(t);
    }
    for (uint8_t t = 0; t < 4; ++t) {
        node->materials.push_back(quarra::CMaterial::allocate(other.get()));
        node->materials.back()->setTechnique(t);
    }
    LevelObject o(false);
    o.sceneNode = node;
    auto techniques = [&] {
        std::vector<int> out;
        for (auto& m : node->materials) out.push_back(m->getBaseTechnique());
        return out;
    };
    const std::vector<int> oneLight = {0, 1, 2, 3, 0, 1, 2, 3, 8, 0, 1, 2, 3};
    const std::vector<int> twoLight = {4, 5, 6, 7, 4, 5, 6, 7, 8, 0, 1, 2, 3};
    // The result counts the materials visited, 9 and 4, although only the four at techniques 0 to
    // 3 change.
    EXPECT_EQ(o.ApplyMultilight(1), 13);
    EXPECT_EQ(techniques(), twoLight);
    o.ApplyMultilight(1);
    EXPECT_EQ(techniques(), twoLight) << "a second call changes nothing";
    o.ApplyMultilight(0);
    EXPECT_EQ(techniques(), oneLight);
    // The materials are already on one light, so this shows that 2 does not choose the two-light
    // techniques.
    o.ApplyMultilight(2);
    EXPECT_EQ(techniques(), oneLight);
    LevelObject bare(false);
    EXPECT_EQ(bare.ApplyMultilight(1), 0);
}

namespace {

// The frustum of a GLM view-projection: planes from the matrix rows with outward normals, and
// the box of the eight corners.
CameraFrustum FrustumOf(const glm::mat4& viewProjection) {
    // GLM stores matrices by column, so indexing the transposed matrix yields the rows of the
    // original.
    const glm::mat4 t = glm::transpose(viewProjection);
    const glm::vec4 rows[4] = {t[0], t[1], t[2], t[3]};
    // A point is inside the clip volume where each of these six sums, applied to it, is not
    // negative; for example w + x for the left side.
    const glm::vec4 inside[6] = {rows[3] + rows[0], rows[3] - rows[0], rows[3] + rows[1],
                                 rows[3] - rows[1], rows[3] + rows[2], rows[3] - rows[2]};
    CameraFrustum f;
    for (int i = 0; i < 6; ++i) {
        // The minus sign turns the normals outward, and dividing by the length of the normal makes
        // the plane value a distance in world units.
        const glm::vec4 p = -inside[i] / glm::length(glm::vec3(inside[i]));
        f.planes[i] = quarra::plane3d(vector3d(p.x, p.y, p.z), p.w);
    }
    const glm::mat4 inverse = glm::inverse(viewProjection);
    for (int c = 0; c < 8; ++c) {
        // The three low bits of c choose the sides: c = 5 is the corner (1, -1, 1). The division
        // by w below completes the way back from clip space.
        glm::vec4 corner = inverse * glm::vec4(c & 1 ? 1 : -1, c & 2 ? 1 : -1, c & 4 ? 1 : -1, 1);
        corner /= corner.w;
        f.box.addInternalPoint(vector3d(corner.x, corner.y, corner.z));
    }
    return f;
}

// GLM's answer: the boxes overlap, and no plane has all eight box corners in front of it.
bool GlmInFrustum(const box3d& box, const CameraFrustum& f) {
    const glm::vec3 lo(box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z), hi(box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z);
    const glm::vec3 flo(f.box.MinEdge.X, f.box.MinEdge.Y, f.box.MinEdge.Z),
        fhi(f.box.MaxEdge.X, f.box.MaxEdge.Y, f.box.MaxEdge.Z);
    if (glm::any(glm::lessThan(hi, flo)) || glm::any(glm::greaterThan(lo, fhi))) return false;
    for (const quarra::plane3d& p : f.planes) {
        const glm::vec4 plane(p.Normal.X, p.Normal.Y, p.Normal.Z, p.D);
        bool allInFront = true;
        for (int c = 0; c < 8 && allInFront; ++c) {
            const glm::vec4 corner(c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z, 1);
            // The comparison is strict, so a corner lying on the plane is not in front and a
            // touching box counts as inside.
            allInFront = glm::dot(plane, corner) > 0;
        }
        if (allInFront) return false;
    }
    return true;
}

} // namespace

TEST_F(Presentation, FrustumTestAgreesWithGlm) {
    // The fixed seed repeats the same sequence of numbers on each run; the frustum and box numbers
    // in the failure message then lead back to the case.
    std::mt19937 random(81);
    std::uniform_real_distribution<float> coordinate(-500, 500), size(0.5f, 120), fov(0.4f, 1.8f);
    int inside = 0, total = 0;
    for (int f = 0; f < 40; ++f) {
        const glm::vec3 eye(coordinate(random), coordinate(random), coordinate(random));
        const glm::vec3 target(coordinate(random), coordinate(random), coordinate(random));
        const glm::mat4 vp = glm::perspective(fov(random), 1.5f, 1.0f, 600.0f) * glm::lookAt(eye, target, glm::vec3(0, 0, 1));
        const CameraFrustum frustum = FrustumOf(vp);
        for (int b = 0; b < 250; ++b) {
            const vector3d lo(coordinate(random), coordinate(random), coordinate(random));
            const box3d box(lo, lo + vector3d(size(random), size(random), size(random)));
            const bool expected = GlmInFrustum(box, frustum);
            ASSERT_EQ(BoxInFrustum(box, frustum), expected) << f << " " << b;
            inside += expected;
            ++total;
        }
    }
    // 40 frusta with 250 boxes make 10000 cases, so more than 200 must be inside. Otherwise a test
    // that always answered false could pass.
    EXPECT_GT(inside, total / 50) << "the cases cover both answers";

    // A box frustum from 0 to 10 on each axis: touching a plane counts as inside.
    CameraFrustum cube;
    cube.box = box3d(vector3d(0, 0, 0), vector3d(10, 10, 10));
    const vector3d axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a) {
        // A plane's value is normal times point plus D. At x = 10 this one gives 10 - 10 = 0, and
        // at 10.01 it gives 0.01, which is in front and outside.
        cube.planes[2 * a] = quarra::plane3d(axes[a], -10);
        cube.planes[2 * a + 1] = quarra::plane3d(-axes[a], 0);
    }
    EXPECT_TRUE(BoxInFrustum(box3d(vector3d(10, 2, 2), vector3d(12, 3, 3)), cube));
    EXPECT_TRUE(BoxInFrustum(box3d(vector3d(-2, -2, -2), vector3d(0, 0, 0)), cube));
    EXPECT_FALSE(BoxInFrustum(box3d(vector3d(10.01f, 2, 2), vector3d(12, 3, 3)), cube));

    // The object's node box in world space, or its alternative's; no camera or no node: false.
    LevelObject o(false);
    EXPECT_FALSE(o.IsInFrustum());
    CameraManager::GetInstance()->SetFrustum(cube);
    // The camera has a frustum now, so the false answer comes from the object having no node.
    EXPECT_FALSE(o.IsInFrustum());
    RefPtr<LoadedModelNode> node(new LoadedModelNode("crate"));
    o.sceneNode = node;
    o.SetPosition(vector3d(5, 5, 5));
    EXPECT_TRUE(o.IsInFrustum());
    o.SetPosition(vector3d(20, 5, 5));
    EXPECT_FALSE(o.IsInFrustum()) << "the local box alone would lie inside";
    struct Borrowing : LevelObject {
        Borrowing(ISceneNode* source) : LevelObject(false), source_(source) {}
        ISceneNode* GetAltBoxSource() const override { return source_; }
        ISceneNode* source_;
    };
    LevelObject inside1(false);
    inside1.sceneNode = RefPtr<ISceneNode>(new LoadedModelNode("inside"));
    inside1.SetPosition(vector3d(5, 5, 5));
    Borrowing borrowing(inside1.sceneNode.get());
    // The borrowed box is the one at (5, 5, 5). The object's own node is shared with o and stands
    // at x = 20, so its own box would give false.
    borrowing.sceneNode = o.sceneNode;
    EXPECT_TRUE(borrowing.IsInFrustum());
}

TEST_F(Presentation, PooledEffectNodesHideHoldAndGoBack) {
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    RefPtr<quarra::CMaterialRenderer> fx = Renderer("fx", {"t"}, {"Object_Alpha"});
    RefPtr<quarra::CMaterialRenderer> plain = Renderer("plain", {"t"}, {"Colour"});
    pool->SetModelMaker([&](const std::string& file) {
        RefPtr<ISceneNode> node = AnimatedNode(file);
        // The cast holds because AnimatedNode creates a PartNode. The three children added below
        // have alpha 0, alpha 0.5 and no alpha parameter, in that order.
        static_cast<PartNode*>(node.get())->materials = {quarra::CMaterial::allocate(fx.get())};
        for (float alpha : {0.0f, 0.5f}) {
            RefPtr<PartNode> child(new PartNode("spark"));
            child->materials = {quarra::CMaterial::allocate(fx.get())};
            child->materials[0]->setParameterFloat(0, 0, alpha);
            node->addChild(child.get());
        }
        RefPtr<PartNode> bare(new PartNode("bare"));
        bare->materials = {quarra::CMaterial::allocate(plain.get())};
        node->addChild(bare.get());
        return node;
    });
    const int32_t slot = pool->RegisterFile("flash.bdae", 4, nullptr);

    PooledNode flash;
    flash.Acquire(slot);
    ASSERT_TRUE(flash.node);
    EXPECT_TRUE(flash.node->isVisible());
    flash.SetAlpha(0.5f);
    EXPECT_FLOAT_EQ(FloatOf(flash.node->getMaterial(0).get(), "Object_Alpha"), 0.5f);
    EXPECT_TRUE(flash.node);
    ISceneNode* first = flash.node.get();
    // Alpha 0 hides the node and moves it from node to heldNode; it is not given back to the pool
    // yet.
    flash.SetAlpha(0.0f);
    EXPECT_FALSE(flash.node);
    ASSERT_EQ(flash.heldNode.get(), first);
    EXPECT_FALSE(first->isVisible());

    // Mode 1: half speed, rewinds at the end; other modes: full speed, stays at the end.
    flash.Acquire(slot);
    // Hidden by hand, so that the check below proves that PlayAnimation shows the node itself.
    flash.node->setVisible(false);
    flash.PlayAnimation(true, 1);
    TestClip* clip = ClipOf(flash.node.get());
    EXPECT_TRUE(flash.node->isVisible());
    EXPECT_EQ(clip->Time, 10.0f);
    EXPECT_TRUE(clip->getLoop());
    EXPECT_EQ(clip->getSpeed(), 0.5f);
    // RunToEnd sets the time to 90 and then calls the end callback, so a time of 10 afterwards is
    // the rewind of mode 1.
    clip->RunToEnd();
    EXPECT_EQ(clip->Time, 10.0f);
    EXPECT_EQ(clip->getSpeed(), 0.0f);
    EXPECT_TRUE(flash.node) << "no autoHide";
    flash.StopLoop();
    EXPECT_FALSE(clip->getLoop());
    flash.autoHide = true;
    flash.PlayAnimation(false, 0);
    EXPECT_EQ(clip->getSpeed(), 1.0f);
    // The clip can still be read after autoHide has cleared node, because heldNode keeps the scene
    // node alive.
    clip->RunToEnd();
    EXPECT_EQ(clip->Time, 90.0f);
    EXPECT_EQ(clip->getSpeed(), 0.0f);
    EXPECT_FALSE(flash.node) << "autoHide";
    EXPECT_EQ(pool->GetGiveBacks(), 1) << "the older held node went back when a newer one was held";

    // ReleaseEffectNodes: the held node goes back; a shown node's children follow their alpha
    // while the switch is on (a child without the parameter keeps its state).
    PooledNode shown;
    shown.Acquire(slot);
    LevelObject owner(false);
    // The list may hold null entries, which are passed over.
    owner.effectNodes = {&flash, &shown, nullptr};
    SetCullCharacterParticles(false);
    owner.ReleaseEffectNodes();
    EXPECT_EQ(pool->GetGiveBacks(), 2);
    EXPECT_FALSE(flash.heldNode);
    std::string states;
    for (ISceneNode* c : shown.node->getChildren()) states += c->isVisible() ? "1" : "0";
    EXPECT_EQ(states, "111");
    SetCullCharacterParticles(true);
    owner.ReleaseEffectNodes();
    states.clear();
    for (ISceneNode* c : shown.node->getChildren()) states += c->isVisible() ? "1" : "0";
    // The spark with alpha 0 is hidden, the one with 0.5 is shown, and the child without the
    // parameter stays visible.
    EXPECT_EQ(states, "011");
    shown.node->setVisible(false);
    for (ISceneNode* c : shown.node->getChildren()) c->setVisible(true);
    owner.ReleaseEffectNodes();
    states.clear();
    for (ISceneNode* c : shown.node->getChildren()) states += c->isVisible() ? "1" : "0";
    EXPECT_EQ(states, "111") << "a hidden effect node's children are left alone";
    EXPECT_EQ(pool->GetGiveBacks(), 2);
}
