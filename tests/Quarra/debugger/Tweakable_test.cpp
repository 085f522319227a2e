// The tweak page's string variables and push buttons: what a press and a string change reach,
// how they are told apart from the other kinds, and how their values go to the client.
#include "quarra/debugger/Tweakable.h"

#include "quarra/io/IWriteFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quarra::EngineString;
using quarra::Tweakable;

namespace {

class Page : public Tweakable {
public:
    Page() : Tweakable("ButtonPage") {
        AddButton("Refresh", &button);
        AddButton("Reset", &button);
        AddString("Marker", &marker);
        AddInt("count", &count);
    }
    std::vector<std::string> changes;
    EngineString button;
    EngineString marker;
    int32_t count = 0;

protected:
    void onValueChanged(const char* name) override { changes.emplace_back(name); }
};

class StringFile : public quarra::IWriteFile {
public:
    int32_t write(const void* buffer, uint32_t size) override {
        text.append(static_cast<const char*>(buffer), size);
        return int32_t(size);
    }
    bool flush() override { return true; }
    bool seek(int32_t, bool) override { return false; }
    int32_t getPos() const override { return int32_t(text.size()); }
    const char* getFileName() const override { return "client"; }
    const char* getFullPath() const override { return "client"; }
    std::string text;
};

} // namespace

TEST(Tweakable, ButtonsShareOneHolderAndEveryPressReachesThePage) {
    Page page;
    EXPECT_EQ(page.button, "{button}");
    EXPECT_EQ(page.getKind("Refresh"), Tweakable::EK_STRING);
    EXPECT_EQ(page.getBinding("Refresh"), page.getBinding("Reset"));
    const struct {
        const char* name;
        bool button;
    } kinds[] = {{"Refresh", true}, {"Reset", true}, {"Marker", false}, {"count", false}, {"missing", false}};
    for (const auto& k : kinds) EXPECT_EQ(page.isButton(k.name), k.button) << k.name;

    // The client reports a press as a change with whatever text it sends; the holder stays a
    // button, so the next press is still one.
    EXPECT_TRUE(page.press("Refresh"));
    EXPECT_TRUE(page.setValue("Reset", "pressed"));
    EXPECT_TRUE(page.setString("Refresh", ""));
    EXPECT_EQ(page.button, "{button}");
    EXPECT_TRUE(page.isButton("Reset"));
    EXPECT_FALSE(page.press("Marker")) << "a plain string is no button";
    EXPECT_FALSE(page.press("count"));
    EXPECT_FALSE(page.press("missing"));
    EXPECT_EQ(page.changes, (std::vector<std::string>{"Refresh", "Reset", "Refresh"}));
}

TEST(Tweakable, StringsTakeTheClientsTextAndGoBackToIt) {
    Page page;
    EXPECT_TRUE(page.setValue("Marker", "Marker_test_00"));
    EXPECT_EQ(page.marker, "Marker_test_00");
    EXPECT_STREQ(page.getString("Marker"), "Marker_test_00");
    EXPECT_EQ(page.getString("count"), nullptr) << "another kind";
    EXPECT_FALSE(page.setString("count", "3")) << "the typed setter refuses another kind";
    EXPECT_EQ(page.count, 0);
    EXPECT_TRUE(page.setValue("count", "3"));
    EXPECT_EQ(page.count, 3);
    EXPECT_TRUE(page.setString("Marker", nullptr));
    EXPECT_EQ(page.marker, "");
    EXPECT_EQ(page.changes, (std::vector<std::string>{"Marker", "count", "Marker"}));

    // A line break in a value would start a line of its own at the client: the value ends there.
    page.marker = "first\nsecond=1";
    StringFile client;
    page.sendValues(&client);
    EXPECT_EQ(client.text, "Refresh={button}\nReset={button}\nMarker=first\ncount=3\n");
}

namespace {

// A page shaped like the character page: nested groups, a name bound twice, column markers.
class GroupedPage : public Tweakable {
public:
    GroupedPage() : Tweakable("Grouped") {
        AddButton("Print", &button);
        BeginGroup("General");
        AddInt("Health percent", &health);
        SetRangeAndDesc("Health percent", "[0,100]", "");
        BeginGroup("Gravity");
        AddFloat("Vertical", &vertical);
        AddButton("Reset", &button);
        EndGroup();
        AddBool("Invulnerable", &flags[0]);
        EndGroup();
        BeginGroup("Behavior");
        BeginGroup("Properties");
        firstColumn = AddColumn();
        AddBool("IsFallingDown", &flags[1]);
        SetRangeAndDesc("IsFallingDown", "[0,1]", "the first binding");
        AddBool("CanFight", &flags[2]);
        secondColumn = AddColumn();
        AddBool("IsScared", &flags[3]);
        // The second binding of a known name: it stays where it was first listed.
        AddBool("IsFallingDown", &flags[4]);
        EndGroup();
        AddButton("Flee", &button);
        EndGroup();
        EndGroup(); // at the root already: nothing changes
        AddInt("Cash", &cash);
    }
    std::vector<std::string> changes;
    EngineString button;
    int32_t health = 100;
    float vertical = 0.0f;
    bool flags[5] = {};
    int32_t cash = 15;
    EngineString firstColumn, secondColumn;

protected:
    void onValueChanged(const char* name) override { changes.emplace_back(name); }
};

std::vector<std::string> Names(const Tweakable::TweakGroup& group) {
    return std::vector<std::string>(group.variableNames.begin(), group.variableNames.end());
}

} // namespace

TEST(Tweakable, GroupsNestDepthFirstAndListEveryNameOnceWhereItWasFirstBound) {
    GroupedPage page;
    const Tweakable::TweakGroup& root = page.getRoot();
    EXPECT_EQ(&page.getCurrentGroup(), &root) << "an end at the root stays there";
    EXPECT_EQ(root.name, "");
    EXPECT_EQ(root.parent, nullptr);

    // The tree, group by group in creation order, with the names each lists.
    ASSERT_EQ(root.children.size(), 2u);
    const Tweakable::TweakGroup& general = root.children[0];
    const Tweakable::TweakGroup& behavior = root.children[1];
    ASSERT_EQ(general.children.size(), 1u);
    ASSERT_EQ(behavior.children.size(), 1u);
    const struct {
        const Tweakable::TweakGroup* group;
        const char* name;
        std::vector<std::string> names;
    } groups[] = {
        {&root, "", {"Print", "Cash"}},
        {&general, "General", {"Health percent", "Invulnerable"}},
        {&general.children[0], "Gravity", {"Vertical", "Reset"}},
        {&behavior, "Behavior", {"Flee"}},
        {&behavior.children[0], "Properties", {"column_0", "IsFallingDown", "CanFight", "column_3", "IsScared"}},
    };
    for (const auto& g : groups) {
        EXPECT_EQ(g.group->name, g.name);
        EXPECT_EQ(Names(*g.group), g.names) << g.name;
    }
    EXPECT_EQ(page.firstColumn, "column_0");
    EXPECT_EQ(page.secondColumn, "column_3") << "counts the names of the current group, the marker too";
    EXPECT_EQ(page.getVariableNames().size(), 12u) << "a name bound twice is listed once";

    // The second binding wins: its storage, range and description cleared.
    EXPECT_EQ(page.getBinding("IsFallingDown"), &page.flags[4]);
    EXPECT_STREQ(page.getRange("IsFallingDown"), "");
    EXPECT_STREQ(page.getDescription("IsFallingDown"), "");
    EXPECT_TRUE(page.setValue("IsFallingDown", "true"));
    EXPECT_FALSE(page.flags[1]);
    EXPECT_TRUE(page.flags[4]);
    EXPECT_STREQ(page.getRange("Health percent"), "[0,100]");
    EXPECT_EQ(page.getKind("column_0"), Tweakable::EK_INT);
    EXPECT_TRUE(page.press("Reset"));
    EXPECT_EQ(page.changes, (std::vector<std::string>{"IsFallingDown", "Reset"}));
}
