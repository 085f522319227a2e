// The in-place document parser: trees cut from buffers and files, the texts it refuses, and
// the tree-building operations callers use directly.
#include "LeanXml/LeanXml.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

// "name{a=1,b=2}=\"value\"[children]" for elements, "!text" for comments.
std::string describe(const lean::XmlNode& node) {
    // A document node contributes no text of its own, just its children joined by commas, so "<a
    // x=\"1\" /><b/>" comes out as "a{x=1},b" and an empty document as "".
    std::string out;
    if (node.getType() == lean::XML_COMMENT) return "!" + std::string(node.getName());
    if (node.getType() == lean::XML_ELEMENT) {
        out = node.getName();
        if (!node.getAttributes().empty()) {
            out += "{";
            for (size_t i = 0; i < node.getAttributes().size(); ++i) {
                if (i) out += ",";
                out += std::string(node.getAttributes()[i]->getName()) + "=" + node.getAttributes()[i]->getValue();
            }
            out += "}";
        }
        // A null value and an empty one are told apart here: "<b></b>" gives b="", while a
        // self-closing element or one holding just a comment gives no "=" part.
        if (node.getValue()) out += "=\"" + std::string(node.getValue()) + "\"";
        // Leaving before the bracket opens keeps a childless element as "a" rather than "a[]"; the
        // closing bracket after the loop relies on this.
        if (node.getChildren().empty()) return out;
        out += "[";
    }
    for (size_t i = 0; i < node.getChildren().size(); ++i) {
        if (i) out += ",";
        // Checking the parent link inside the walk means each test that describes a tree also
        // verifies its upward pointers.
        EXPECT_EQ(node.getChildren()[i]->getParent(), &node);
        out += describe(*node.getChildren()[i]);
    }
    if (node.getType() == lean::XML_ELEMENT) out += "]";
    return out;
}

// Parses a private copy sized exactly, so that reading past the text is caught.
bool parse(lean::XmlDocument& doc, std::string_view text) {
    // The true passed below hands this array to the document, so it is not deleted here, even when
    // the load returns false.
    char* copy = new char[text.size() ? text.size() : 1];
    std::memcpy(copy, text.data(), text.size());
    return doc.loadFromMemory(copy, text.size(), true);
}

// The tree is compared for refused texts too: a failed load from memory keeps what was built
// before the error, as "a[b=\"\"]" for "<a><b></b>".
struct Case {
    const char* what;
    std::string_view text;
    bool ok;
    std::string tree;
};

// The quote rule explains two rows. In "<a y='2' z=\"3\"/>" the double quote further on is taken
// as the delimiter, so y gets 3 and z is lost. In "<a x=\"1\" y='2'/>" no double quote is left
// once x is read, so y gets its single-quoted 2.
const Case kCases[] = {
    {"mixed quotes in a self-closing tag", "<a x=\"1\" y='2'/>", true, "a{x=1,y=2}"},
    {"self-closing after a space", "<a x=\"1\" /><b/>", true, "a{x=1},b"},
    {"text goes to the innermost element", "<a><b>t</b></a>", true, "a[b=\"t\"]"},
    {"an element with only a comment has no value", "<a><!-- c --></a>", true, "a[! c ]"},
    {"a comment at the top", "<!-- c -->", true, "! c "},
    {"an empty comment", "<!---->", true, "!"},
    {"a leading processing instruction is skipped", "<?xml version=\"1.0\"?>\n<a>v</a>", true, "a=\"v\""},
    {"closing names are not compared", "<a>x</b>", true, "a=\"x\""},
    {"an end tag with nothing open", "</a>", false, ""},
    {"an end tag after the document", "<a/></a>", false, "a"},
    {"an unclosed element", "<a><b></b>", false, "a[b=\"\"]"},
    {"a comment shorter than its markers", "<!x>", false, ""},
    {"no closing quote leaves the tag open", "<a x=\"1/>", false, "a"},
    {"a double quote later in the tag wins over single quotes", "<a y='2' z=\"3\"/>", true, "a{y=3}"},
    {"no opening quote ends the attributes", "<a x/>", true, "a"},
    {"siblings and attributes in document order", "<r><i k='1'/><i k='2'>two</i></r>", true,
     "r[i{k=1},i{k=2}=\"two\"]"},
    {"an empty tag ends the document", "<a/><><b/>", true, "a"},
    {"text without markup", "plain text", true, ""},
    {"single-byte Latin-1 is accepted", "<a n='caf\xE9'>\xE0 la</a>", true, "a{n=caf\xE9}=\"\xE0 la\""},
    {"a broken UTF-8 sequence is not UTF-8", "<a>\xC3</a>", true, "a=\"\xC3\""},
};

TEST(LeanXml, ParsesDocumentsInPlace) {
    for (const Case& c : kCases) {
        lean::XmlDocument doc;
        EXPECT_EQ(parse(doc, c.text), c.ok) << c.what;
        EXPECT_EQ(describe(doc), c.tree) << c.what;
        // The root stays a parentless document node whether the load succeeded or failed.
        EXPECT_EQ(doc.getType(), lean::XML_DOCUMENT);
        EXPECT_EQ(doc.getParent(), nullptr);
    }
}

TEST(LeanXml, NamesAndValuesPointIntoTheCallersBuffer) {
    // The array must be writable, since the parser ends texts inside it: "t" at index 9 reads as a
    // C string because the "<" at index 10 has become a zero. Being on the stack, it is loaded
    // without passing ownership.
    char text[] = "<a k='v'>t</a>";
    lean::XmlDocument doc;
    ASSERT_TRUE(doc.loadFromMemory(text, sizeof text - 1));
    const lean::XmlNode* a = doc.getChildren().at(0);
    EXPECT_EQ(a->getName(), text + 1);
    EXPECT_EQ(a->findAttribute("k")->getValue(), text + 6);
    EXPECT_EQ(a->getValue(), text + 9);
    EXPECT_STREQ(a->getValue(), "t");
}

TEST(LeanXml, RefusesMarksShortTextsAndMultiByteUtf8) {
    using namespace std::literals;
    // The sv suffix keeps the embedded zeros; built from a plain literal, the second text would
    // stop after three bytes instead of ten. The last two hold complete multi-byte sequences,
    // unlike the lone \xC3 accepted in the table above.
    const std::string_view refused[] = {
        "\xEF\xBB\xBF<a/>"sv,
        "\xFF\xFE<\0a\0/\0>\0"sv,
        "\xFE\xFF\0<\0a\0/\0>"sv,
        "<a"sv,
        ""sv,
        "<a>\xC3\xA9</a>"sv,
        "<a>\xE2\x82\xAC and \xF0\x9F\x98\x80</a>"sv,
    };
    for (std::string_view text : refused) {
        lean::XmlDocument doc;
        // Loading a valid tree first gives the emptiness check below something to detect.
        ASSERT_TRUE(parse(doc, "<old/>"));
        EXPECT_FALSE(parse(doc, text)) << text;
        EXPECT_TRUE(doc.getChildren().empty()) << "a new load drops the old tree";
        // Without ownership the caller's buffer stays the caller's.
        std::string kept(text);
        // The comparison after this call also shows that a refused text is left unmodified.
        EXPECT_FALSE(doc.loadFromMemory(kept.data(), kept.size()));
        EXPECT_EQ(kept, text);
    }
    lean::XmlDocument doc;
    EXPECT_FALSE(doc.loadFromMemory(nullptr, 10, true));
}

TEST(LeanXml, LoadsFiles) {
    kztest::TempDir dir;
    lean::XmlDocument doc;
    ASSERT_TRUE(kztest::writeFile(dir.file("events.xml"), "<?xml version=\"1.0\"?>\r\n<events>\r\n"
                                                          "<event name=\"start\" id=\"1\"/>\r\n</events>\r\n"));
    ASSERT_TRUE(doc.loadFromFile(dir.file("events.xml").c_str()));
    EXPECT_EQ(describe(doc), "events[event{name=start,id=1}]");
    EXPECT_STREQ(doc.getChildren()[0]->getChildren()[0]->findAttribute("id")->getValue(), "1");

    EXPECT_FALSE(doc.loadFromFile(dir.file("missing.xml").c_str()));
    EXPECT_TRUE(doc.getChildren().empty());
    EXPECT_FALSE(doc.loadFromFile(dir.path().c_str())) << "a folder is no document";

    ASSERT_TRUE(kztest::writeFile(dir.file("open.xml"), "<a><b/>"));
    // Unlike a load from memory, which leaves the partial tree in place, a failed file load leaves
    // no nodes.
    EXPECT_FALSE(doc.loadFromFile(dir.file("open.xml").c_str()));
    EXPECT_TRUE(doc.getChildren().empty()) << "a failed file load releases the tree";
    ASSERT_TRUE(kztest::writeFile(dir.file("bom.xml"), "\xEF\xBB\xBF<a/>"));
    EXPECT_FALSE(doc.loadFromFile(dir.file("bom.xml").c_str()));
    ASSERT_TRUE(kztest::writeFile(dir.file("empty.xml"), ""));
    EXPECT_FALSE(doc.loadFromFile(dir.file("empty.xml").c_str()));
}

TEST(LeanXml, TreesBuiltByHand) {
    lean::XmlDocument doc;
    lean::XmlNode* root = doc.addChild("root", lean::XML_ELEMENT);
    ASSERT_NE(root, nullptr);
    // A refused type adds nothing: the full description further down shows root as the sole
    // top-level node.
    EXPECT_EQ(doc.addChild("x", lean::XML_DOCUMENT), nullptr);
    EXPECT_EQ(doc.addChild("x", 3), nullptr);
    lean::XmlNode* unnamed = root->addChild(nullptr, lean::XML_ELEMENT);
    EXPECT_STREQ(unnamed->getName(), "");
    EXPECT_EQ(unnamed->getParent(), root);
    root->addChild("note", lean::XML_COMMENT);

    std::string name = "k", value = "v";
    lean::XmlAttribute* first = root->addAttribute(name.c_str(), value.c_str());
    name = "changed";
    EXPECT_STREQ(first->getName(), "k") << "texts are copied";
    root->addAttribute("k", "second");
    lean::XmlAttribute* empty = root->addAttribute(nullptr, nullptr);
    EXPECT_STREQ(empty->getName(), "");
    EXPECT_STREQ(empty->getValue(), "");
    EXPECT_EQ(root->findAttribute("k"), first) << "the first match wins";
    EXPECT_EQ(root->findAttribute("K"), nullptr);
    // A null name finds nothing, although an attribute added with a null name is present and
    // stored as "".
    EXPECT_EQ(root->findAttribute(nullptr), nullptr);
    // The unnamed element describes as an empty string, hence the bare comma before "!note"; the
    // lone "=" is the attribute with empty name and value.
    EXPECT_EQ(describe(doc), "root{k=v,k=second,=}[,!note]");

    root->clearChild();
    EXPECT_TRUE(root->getChildren().empty());
    EXPECT_EQ(root->getAttributes().size(), 3u);
    // Parsing into a document that holds a hand-built tree replaces that tree, so the node and
    // attribute pointers taken above are not used after this.
    ASSERT_TRUE(parse(doc, "<fresh/>"));
    EXPECT_EQ(describe(doc), "fresh");
}

} // namespace
