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
