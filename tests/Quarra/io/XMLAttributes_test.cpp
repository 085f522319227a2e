// Attribute blocks in XML: the exact text the writer produces, what a peer parser makes of it,
// round trips of every type the reader takes back, and bad blocks.
#include "quarra/io/CAttributes.h"
#include "quarra/io/CXMLAttributesReader.h"
#include "quarra/io/CXMLAttributesWriter.h"
#include "quarra/io/CXMLReaderImpl.h"
#include "quarra/io/CXMLWriter.h"
#include "quarra/video/CLight.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/CTextureManager.h"

#include "../core/EngineTestSupport.h"
#include "RecordingLogger.h"
#include "TestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <string>

using namespace quarra;

namespace {

// Each wchar_t becomes four bytes, lowest first, so 0xFEFF gives FF FE 00 00. This assumes that a
// wchar_t holds a whole code point, as it does where the type is 32 bits wide.
std::string utf32le(std::wstring_view text) {
    std::string out;
    for (wchar_t c : text)
        for (int shift = 0; shift < 32; shift += 8) out.push_back(char(uint32_t(c) >> shift));
    return out;
}

// The inverse of utf32le. One to three bytes left over at the end are dropped. The top byte is
// made unsigned before its shift by 24, so that a value from 0x80 up does not land in the sign bit
// of an int.
std::wstring fromUtf32le(const std::vector<uint8_t>& bytes) {
    std::wstring out;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        out.push_back(wchar_t(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | uint32_t(bytes[i + 3]) << 24));
    return out;
}

// Turns an engine string into a std::wstring so that the expectations compare characters and can
// print both sides when they differ.
std::wstring wide(const EngineWString& text) {
    return std::wstring(text.c_str());
}

// Gives the tests one path out (container to file to text) and one path in (text to memory file to
// reader to container). Both ends go through UTF-32 with a byte-order mark, so what written()
// returns can be handed straight to readBlock().
class XmlAttributesTest : public ::testing::Test {
protected:
    // Writes the container's block (with the XML header) into a file; returns the file's text.
    std::wstring written(CAttributes* attributes, const wchar_t* elementName = nullptr, bool header = true) {
        // The name is the same on each call, so a later call in one test replaces the earlier
        // file. The peer parser test relies on this name when it passes the path to its script.
        std::string path = dir_.file("block.xml");
        {
            // These references live in an inner scope, so they are released, the block writer
            // first and the file last, before the file is read back below. Reading inside the
            // scope could miss text that is still buffered.
            RefPtr<IWriteFile> file = createWriteFile(path.c_str(), false);
            EXPECT_TRUE(file);
            RefPtr<IXMLWriter> writer(new CXMLWriter(file.get()));
            // A null element name selects the default, "attributes". With header set, the text
            // starts with the byte-order mark and the XML declaration; without it, the first
            // character is the element's "<".
            RefPtr<CXMLAttributesWriter> blocks(new CXMLAttributesWriter(writer.get(), header, elementName));
            EXPECT_TRUE(blocks->write(attributes));
        }
        return fromUtf32le(kztest::readFile(path));
    }

    // A wide reader over the text, stored as UTF-32 with a byte-order mark (unless the text
    // begins with its own).
    static RefPtr<IXMLReader> readerOver(std::wstring_view text) {
        // Text that came from written() with a header already starts with the mark and must not
        // get a second one. Literal text in the tests, and an empty prefix, get theirs here.
        std::string bytes = text.starts_with(L'\xFEFF') ? "" : utf32le(L"\xFEFF");
        RefPtr<IReadFile> file = xmltest::memoryFile(bytes + utf32le(text));
        // The local file reference ends with this return, so the reader has to go on working
        // without the caller holding the file.
        return RefPtr<IXMLReader>(new CXMLReader(file.get()));
    }

    // Moves the reader onto the next element of that name; false at the end.
    static bool seek(IXMLReader& reader, const wchar_t* element) {
        // The reader advances before the first comparison, so the node it stands on when called is
        // not considered. That is what lets a second call find the next element of the same name.
        while (reader.read())
            if (reader.getNodeType() == EXN_ELEMENT && std::wcscmp(reader.getNodeName(), element) == 0) return true;
        return false;
    }

    // Reads the first block of the text into the container, the reader placed on its element.
    static bool readBlock(std::wstring_view text, CAttributes* attributes) {
        RefPtr<IXMLReader> reader = readerOver(text);
        // Without such an element the container is left as it was. A false result therefore means
        // either that no block was found or that the block reader refused it.
        if (!seek(*reader, L"attributes")) return false;
        RefPtr<CXMLAttributesReader> blocks(new CXMLAttributesReader(reader.get(), true));
        return blocks->read(attributes);
    }

    // Holds block.xml and whatever other files a test creates, so tests do not share paths.
    kztest::TempDir dir_;
};

} // namespace

TEST_F(XmlAttributesTest, TheBlockIsWrittenExactlyAndReadBack) {
    RefPtr<CAttributes> a(new CAttributes());
    a->addInt("Id", 5);
    // The index is appended to the name, so "Material" with 0 becomes the group "Material0" in the
    // text below.
    a->beginGroup("Material", 0);
    a->addColor("Diffuse", color(255, 255, 255, 255));
    a->endGroup();

    std::wstring text = written(a.get());
    // Lines end in a bare carriage return and nesting is shown by tabs, one per level. Any change
    // to spacing, attribute order or quoting in the writer shows up here.
    EXPECT_EQ(text, L"\xFEFF<?xml version=\"1.0\"?>\r"
                    L"<attributes>\r"
                    L"\t<int name=\"Id\" value=\"5\" />\r"
                    L"\t<group name=\"Material0\">\r"
                    L"\t\t<color name=\"Diffuse\" value=\"ffffffff\" />\r"
                    L"\t</group>\r"
                    L"</attributes>\r");

    RefPtr<CAttributes> b(new CAttributes());
    // An entry that is not in the block. The count of 1 after reading proves that it was cleared
    // and not merged with.
    b->addInt("stale", 1);
    ASSERT_TRUE(readBlock(text, b.get()));
    EXPECT_STREQ(b->getGroupName(), "") << "balanced groups end at the root";
    ASSERT_EQ(b->getAttributeCount(), 1);
    EXPECT_EQ(b->getAttributeType("Id"), EAT_INT);
    EXPECT_EQ(b->getInt("Id"), 5);
    ASSERT_EQ(b->getGroupCount(), 1);
    b->enterGroup(0);
    EXPECT_STREQ(b->getGroupName(), "Material0");
    EXPECT_EQ(b->getAttributeType("Diffuse"), EAT_COLOR);
    EXPECT_EQ(b->getColor("Diffuse"), color(255, 255, 255, 255));
}

TEST_F(XmlAttributesTest, APeerParserSeesTheSameElementsAndWritesBlocksWeRead) {
    RefPtr<CAttributes> a(new CAttributes());
    // The title mixes the characters that XML must escape with one inside Latin-1 (U+00E9) and one
    // beyond it (U+0141), so both the escaping and the wide characters are put to the test.
    a->addStringW("Title", L"caf\x00E9 \"&<>\" \x0141");
    a->addFloat("Speed", 2.5f);
    a->beginGroup("Outer");
    a->beginGroup("Inner");
    a->addArray("Names", EngineWStringArray{L"a'b", L""});
    a->endGroup();
    a->endGroup();
    // The returned text is not needed; the call is made for block.xml, which the script opens.
    written(a.get());

    // The first half prints depth, tag and attributes for each element of our block. The second
    // half builds a block of its own for our reader. Attributes are sorted before printing, so the
    // order they were written in does not matter. Decoding as utf-32 consumes the byte-order mark.
    const char* script =
        "import sys, xml.etree.ElementTree as ET\n"
        "def walk(e, depth):\n"
        "    print(depth, e.tag, sorted(e.attrib.items()))\n"
        "    for c in e: walk(c, depth + 1)\n"
        "walk(ET.fromstring(open(sys.argv[1], encoding='utf-32').read()), 0)\n"
        "root = ET.Element('attributes')\n"
        "ET.SubElement(root, 'vector3d', name='Pos', value='1, 2.5, -3')\n"
        "g = ET.SubElement(root, 'group', name='G')\n"
        "ET.SubElement(g, 'bool', name='On', value='true')\n"
        "ET.SubElement(g, 'stringwarray', {'name': 'L', 'count': '2', 'value0': 'x', 'value1': 'y & z'})\n"
        "ET.ElementTree(root).write(sys.argv[2], encoding='utf-8', xml_declaration=True)\n";
    ASSERT_TRUE(kztest::writeFile(dir_.file("peer.py"), script));
    // Starts as a failure value, so the assertion on zero cannot pass unless the call really
    // stores an exit status.
    int status = -1;
    // PYTHONIOENCODING fixes the script's output to UTF-8 whatever the locale, which is why U+00E9
    // is expected as C3 A9 and U+0141 as C5 81.
    std::string lines = kztest::runOutput("PYTHONIOENCODING=utf-8 " + std::string(kztest::python3()) + " " + kztest::shellQuote(dir_.file("peer.py")) +
                                              " " + kztest::shellQuote(dir_.file("block.xml")) + " " +
                                              kztest::shellQuote(dir_.file("peer.xml")),
                                          &status);
    ASSERT_EQ(status, 0) << lines;
    EXPECT_EQ(lines, "0 attributes []\n"
                     "1 string [('name', 'Title'), ('value', 'caf\xC3\xA9 \"&<>\" \xC5\x81')]\n"
                     "1 float [('name', 'Speed'), ('value', '2.5')]\n"
                     "1 group [('name', 'Outer')]\n"
                     "2 group [('name', 'Inner')]\n"
                     "3 stringwarray [('count', '2'), ('name', 'Names'), ('value0', \"a'b\"), ('value1', '')]\n");

    // The peer's block, in UTF-8 with only ASCII, through the wide reader.
    RefPtr<IReadFile> file = createReadFile(dir_.file("peer.xml").c_str());
    ASSERT_TRUE(file);
    RefPtr<IXMLReader> reader(new CXMLReader(file.get()));
    ASSERT_TRUE(seek(*reader, L"attributes"));
    RefPtr<CAttributes> b(new CAttributes());
    ASSERT_TRUE(RefPtr<CXMLAttributesReader>(new CXMLAttributesReader(reader.get(), true))->read(b.get()));
    EXPECT_EQ(b->getVector3d("Pos"), vector3d(1, 2.5f, -3));
    // beginGroup with the name of a group that exists enters that group, so the lookups that
    // follow see what was read from the file.
    b->beginGroup("G");
    EXPECT_EQ(b->getAttributeType("On"), EAT_BOOL);
    EXPECT_TRUE(b->getBool("On"));
    EXPECT_EQ(b->getArray("L"), (EngineWStringArray{L"x", L"y & z"}));
}

TEST_F(XmlAttributesTest, EveryReadableTypeComesBackAndTheOthersAreSkipped) {
    kztest::ScopedEngine engine;
    RefPtr<IVideoDriver> driver = createNullDriver(nullptr);
    RefPtr<ITexture> texture = driver->createTexture("rock", STextureDesc());
    // Registering the texture under a path lets the second container find it again: the block
    // holds only text, here "tex/rock.png;rock", the path followed by the texture's own name.
    ASSERT_TRUE(driver->getTextureManager()->registerLoadedTexture(texture.get(), texture->getPixelFormat(),
                                                                   "tex/rock.png"));
    RefPtr<CLight> light;
    CLight::allocate(light);
    // The list of literals ends with a null pointer, so no count is passed. "On" stands at index
    // 1.
    const char* literals[] = {"Off", "On", nullptr};
    const uint8_t bytes[] = {0x00, 0xFF};

    RefPtr<CAttributes> a(new CAttributes(driver.get()));
    a->addInt("int", -3, true);
    a->addFloat("float", 0.125f);
    a->addString("string", "narrow \xE9");
    a->addBool("bool", true);
    a->addEnum("enum", "On", literals);
    a->addColor("color", color(1, 2, 3, 4));
    a->addColorf("colorf", colorf(0.5f, 2, -1, 1));
    a->addVector2d("vector2d", vector2d(1, 2));
    a->addVector3d("vector3d", vector3d(1.5f, -2, 300));
    a->addVector4d("vector4d", vector4d(1, 2, 3, 4));
    a->addRect("rect", rect(1, 2, 3, 4));
    a->addMatrix("matrix", matrix4::translation(vector3d(7, 8, 9)));
    a->addQuaternion("quaternion", quaternion(0, 0, 0.5f, 0.75f));
    a->addBox3d("box3d", box3d(vector3d(-1, -2, -3), vector3d(1, 2, 3)));
    a->addPlane("plane", plane3d(vector3d(0, 0, 1), -0.5f));
    a->addTriangle("triangle", triangle3d(vector3d(1, 0, 0), vector3d(0, 1, 0), vector3d(0, 0, 1)));
    a->addLine2d("line2d", line2d(vector2d(1, 2), vector2d(3, 4)));
    a->addLine3d("line3d", line3d(vector3d(1, 2, 3), vector3d(4, 5, 6)));
    a->addTexture("texture", texture.get());
    // The types that are not read back get a group of their own, so the root attributes of both
    // containers can be compared one to one by index.
    a->beginGroup("Skipped");
    a->addBinary("binary", bytes, 2);
    a->addLight("light", light.get());
    a->addLight("noLight", static_cast<CLight*>(nullptr));
    a->addUserPointer("userPointer", a.get());
    a->addVector2di("vector2di", vector2di(1, 2));
    a->addVector3di("vector3di", vector3di(1, 2, 3));
    a->addVector4di("vector4di", vector4di(1, 2, 3, 4));
    a->addStringW("kept", L"\x0141");
    a->endGroup();

    std::wstring text = written(a.get());
    // The types that are not read back are still written, each with its text.
    EXPECT_NE(text.find(L"<binary name=\"binary\" value=\"00ff\" />"), std::wstring::npos);
    EXPECT_NE(text.find(L"<light name=\"light\" value=\"light\" />"), std::wstring::npos);
    // A null light is still written, with an empty value, so the element remains in the text.
    EXPECT_NE(text.find(L"<light name=\"noLight\" value=\"\" />"), std::wstring::npos);
    // A pointer has no meaning outside the running process; its element is written with an empty
    // value in place of the address.
    EXPECT_NE(text.find(L"<userPointer name=\"userPointer\" value=\"\" />"), std::wstring::npos);
    EXPECT_NE(text.find(L"<vector3di name=\"vector3di\" value=\"1, 2, 3\" />"), std::wstring::npos);
    EXPECT_NE(text.find(L"<texture name=\"texture\" value=\"tex/rock.png;rock\" />"), std::wstring::npos);
    EXPECT_NE(text.find(L"<vector3d name=\"vector3d\" value=\"1.5, -2, 300\" />"), std::wstring::npos);
    EXPECT_NE(text.find(L"<enum name=\"enum\" value=\"On\" />"), std::wstring::npos);

    RefPtr<CAttributes> b(new CAttributes(driver.get()));
    ASSERT_TRUE(readBlock(text, b.get()));
    ASSERT_EQ(b->getAttributeCount(), a->getAttributeCount());
    for (int32_t i = 0; i < a->getAttributeCount(); ++i) {
        SCOPED_TRACE(a->getAttributeName(i));
        EXPECT_STREQ(b->getAttributeName(i), a->getAttributeName(i));
        EXPECT_EQ(b->getAttributeType(i), a->getAttributeType(i));
        // Comparing the text form covers each type in one loop, without a typed getter for each.
        EXPECT_EQ(wide(b->getStringW(i)), wide(a->getStringW(i)));
    }
    EXPECT_EQ(b->getTexture("texture"), texture) << "looked up through the texture manager";
    EXPECT_STREQ(b->getEnumLiteral("enum"), "On");
    // The block carries the chosen literal but not the list it came from, so there is no list to
    // find an index in and the result is -1, where the first container would have 1.
    EXPECT_EQ(b->getInt("enum"), -1) << "the literal list is not written";

    // A narrow string comes back wide: it now keeps characters above 255.
    b->setStringW("string", L"\x0141");
    EXPECT_EQ(wide(b->getStringW("string")), L"\x0141");

    b->beginGroup("Skipped");
    // Eight attributes went into this group and one comes back. "kept" was added last, so skipping
    // the seven before it did not stop the reading.
    EXPECT_EQ(b->getAttributeCount(), 1);
    EXPECT_STREQ(b->getAttributeName(0), "kept");
    EXPECT_EQ(wide(b->getStringW("kept")), L"\x0141");
    // One reference is the local variable and the other is the first container's attribute.
    // Reading the block back must not add a third.
    EXPECT_EQ(light->getReferenceCount(), 2) << "held by the first container only";
}

TEST_F(XmlAttributesTest, TheWriterStartsAtTheCurrentGroupAndLeavesItThere) {
    RefPtr<CAttributes> a(new CAttributes());
    a->addInt("top", 1);
    a->beginGroup("G");
    a->addInt("x", 2);
    // A group with an empty name gets no element, so "flat" is written at the level of its parent,
    // next to "x".
    a->beginGroup("");
    a->addInt("flat", 3);
    a->endGroup();
    a->beginGroup("H");
    a->endGroup();
    // The container stands in "G" at this point, so "top", which lies outside it, is missing from
    // the text, and "G" itself becomes the outermost group.
    std::wstring text = written(a.get(), L"node", false);
    EXPECT_EQ(text, L"<node>\r"
                    L"\t<group name=\"G\">\r"
                    L"\t\t<int name=\"x\" value=\"2\" />\r"
                    L"\t\t<int name=\"flat\" value=\"3\" />\r"
                    L"\t\t<group name=\"H\">\r"
                    L"\t\t</group>\r"
                    L"\t</group>\r"
                    L"</node>\r");
    // The writer walks through the subgroups and must come back to where it began, or the caller's
    // next lookup would go to the wrong group.
    EXPECT_STREQ(a->getGroupName(), "G");
    EXPECT_EQ(a->getInt("x"), 2);

    RefPtr<IXMLReader> reader = readerOver(text);
    ASSERT_TRUE(seek(*reader, L"node"));
    RefPtr<CAttributes> b(new CAttributes());
    // The reader has to be given the same element name that the writer used, because with the
    // check on it compares this name with the element it stands on.
    ASSERT_TRUE(RefPtr<CXMLAttributesReader>(new CXMLAttributesReader(reader.get(), true, L"node"))->read(b.get()));
    b->beginGroup("G");
    EXPECT_EQ(b->getInt("flat"), 3) << "a group without a name has no element of its own";
    // "H" is counted although it is empty; the nameless group has merged into "G".
    EXPECT_EQ(b->getGroupCount(), 1);
}

TEST_F(XmlAttributesTest, StringArraysCarryTheirCountAndNumberedValues) {
    RefPtr<CAttributes> a(new CAttributes());
    a->addArray("two", EngineWStringArray{L"first", L"second"});
    a->addArray("none", EngineWStringArray{});
    std::wstring text = written(a.get(), nullptr, false);
    EXPECT_NE(text.find(L"<stringwarray name=\"two\" count=\"2\" value0=\"first\" value1=\"second\" />"),
              std::wstring::npos);
    EXPECT_NE(text.find(L"<stringwarray name=\"none\" count=\"0\" />"), std::wstring::npos);

    RefPtr<CAttributes> b(new CAttributes());
    ASSERT_TRUE(readBlock(text, b.get()));
    EXPECT_EQ(b->getArray("two"), (EngineWStringArray{L"first", L"second"}));
    EXPECT_EQ(b->getAttributeType("none"), EAT_STRINGWARRAY);
    EXPECT_TRUE(b->getArray("none").empty());

    // Values found by their number wherever they stand; the first of a number wins; missing
    // ones are empty; names that only look like numbers do not count.
    ASSERT_TRUE(readBlock(L"<attributes><stringwarray value2=\"c\" name=\"s\" value0=\"a\" value0=\"dup\" "
                          L"value01=\"no\" value=\"no\" count=\"4\" /></attributes>",
                          b.get()));
    EXPECT_EQ(b->getArray("s"), (EngineWStringArray{L"a", L"", L"c", L""}));
}

TEST_F(XmlAttributesTest, EachReadReplacesTheContainerAndChecksWhereItStands) {
    std::wstring text = L"<doc><attributes><int name=\"a\" value=\"1\" /></attributes>"
                        L"<other />"
                        L"<attributes><int name=\"b\" value=\"2\" /></attributes></doc>";
    RefPtr<IXMLReader> reader = readerOver(text);
    // One block reader serves several blocks of a document; it reads from wherever the shared XML
    // reader stands at the time of the call.
    RefPtr<CXMLAttributesReader> blocks(new CXMLAttributesReader(reader.get(), true));
    RefPtr<CAttributes> a(new CAttributes());
    ASSERT_TRUE(seek(*reader, L"attributes"));
    ASSERT_TRUE(blocks->read(a.get()));
    EXPECT_EQ(a->getInt("a"), 1);

    // Standing on another element: false and an empty container.
    ASSERT_TRUE(seek(*reader, L"other"));
    // Moves the container away from its root, so that the empty group name below shows that even a
    // refused read resets the position.
    a->beginGroup("g");
    EXPECT_FALSE(blocks->read(a.get()));
    EXPECT_EQ(a->getAttributeCount(), 0);
    EXPECT_STREQ(a->getGroupName(), "");

    ASSERT_TRUE(seek(*reader, L"attributes"));
    ASSERT_TRUE(blocks->read(a.get()));
    EXPECT_FALSE(a->existsAttribute("a")) << "the second block replaces the first";
    EXPECT_EQ(a->getInt("b"), 2);

    // Without the check reading starts wherever the reader is, here before everything.
    RefPtr<IXMLReader> fresh = readerOver(text);
    // The fresh reader stands on no element yet, so the check fails. The same reader is used again
    // on the next line, so the refusal must not have moved it past the first block.
    EXPECT_FALSE(RefPtr<CXMLAttributesReader>(new CXMLAttributesReader(fresh.get(), true))->read(a.get()));
    ASSERT_TRUE(RefPtr<CXMLAttributesReader>(new CXMLAttributesReader(fresh.get(), false))->read(a.get()));
    EXPECT_EQ(a->getInt("a"), 1);
    EXPECT_FALSE(a->existsAttribute("b")) << "up to the first block's end";
}

TEST_F(XmlAttributesTest, MissingValuesAndNamesReadAsEmpty) {
    RefPtr<CAttributes> b(new CAttributes());
    ASSERT_TRUE(readBlock(L"<attributes><int name=\"i\" /><vector3d name=\"v\" /><string name=\"s\" />"
                          L"<color name=\"c\" /><bool name=\"b\" /><enum name=\"e\" /><float value=\"2\" />"
                          L"<texture name=\"t\" value=\"x.png\" /></attributes>",
                          b.get()));
    // Each of the eight elements yields an attribute, though seven lack a value or a name. Missing
    // text is converted to the type's zero or empty value; for the color that includes alpha.
    ASSERT_EQ(b->getAttributeCount(), 8);
    EXPECT_EQ(b->getInt("i"), 0);
    EXPECT_EQ(b->getVector3d("v"), vector3d());
    EXPECT_EQ(wide(b->getStringW("s")), L"");
    EXPECT_EQ(b->getColor("c"), color(0, 0, 0, 0));
    EXPECT_FALSE(b->getBool("b"));
    EXPECT_STREQ(b->getEnumLiteral("e"), "");
    EXPECT_EQ(b->getFloat(""), 2.0f) << "a missing name is the empty name";
    EXPECT_EQ(b->getAttributeType("t"), EAT_TEXTURE);
    EXPECT_FALSE(b->getTexture("t")) << "no driver, no texture";
}

TEST_F(XmlAttributesTest, BadBlocksAreReadWithoutHarm) {
    kztest::ScopedLogger logger;
    RefPtr<CAttributes> b(new CAttributes());
    // Apart from the broken counts, the block holds unknown elements, types that are not read
    // back, surplus end tags and nodes that are not elements. None of these may end the block
    // early, which "after" proves.
    ASSERT_TRUE(readBlock(L"<attributes>"
                          L"<stringwarray name=\"huge\" count=\"2147483647\" value0=\"a\" />"
                          L"<stringwarray name=\"negative\" count=\"-5\" value0=\"a\" />"
                          L"<stringwarray name=\"text\" count=\"many\" />"
                          L"<foreign name=\"f\" value=\"1\" />"
                          L"<binary name=\"bin\" value=\"00ff\" />"
                          L"<userPointer name=\"p\" value=\"0x1234\" />"
                          L"<floatlist name=\"fl\" value=\"1, 2\" />"
                          L"</group></group>"
                          L"<int name=\"after\" value=\"7\" />"
                          L"text <!-- comment --> <![CDATA[data]]> <?pi?>"
                          L"</foreign></attributes>",
                          b.get()));
    EXPECT_STREQ(b->getGroupName(), "") << "group ends at the root are ignored";
    // The element has the attributes name, count and value0. An array cannot hold more values than
    // its element has attributes, so the claimed 2147483647 is cut to 3 before any memory is sized
    // by it.
    EXPECT_EQ(b->getArray("huge"), (EngineWStringArray{L"a", L"", L""})) << "limited to its three XML attributes";
    EXPECT_TRUE(logger->contains("huge", ELL_WARNING));
    EXPECT_EQ(b->getAttributeType("negative"), EAT_STRINGWARRAY);
    // A negative count means no values, even though value0 is present; a count that is not a
    // number is read as zero in the same way.
    EXPECT_TRUE(b->getArray("negative").empty());
    EXPECT_TRUE(b->getArray("text").empty());
    EXPECT_EQ(b->getInt("after"), 7);
    EXPECT_EQ(b->getAttributeCount(), 4) << "foreign, binary, pointer and list elements are skipped";
}

TEST_F(XmlAttributesTest, EveryPrefixOfABlockReadsToAnEnd) {
    RefPtr<CAttributes> a(new CAttributes());
    a->addInt("Id", 5);
    a->addArray("list", EngineWStringArray{L"x", L"y"});
    a->beginGroup("G");
    a->addVector3d("v", vector3d(1, 2, 3));
    a->beginGroup("H");
    a->addString("s", "t");
    std::wstring text = written(a.get());
    // Both ends are included: length 0 leaves just the byte-order mark from readerOver, and the
    // last round is the complete text.
    for (size_t length = 0; length <= text.size(); ++length) {
        std::wstring_view prefix(text.data(), length);
        RefPtr<CAttributes> b(new CAttributes());
        // The result is ignored, since a cut may fall before the element, inside a tag or after
        // the block. What matters is that the call returns.
        readBlock(prefix, b.get());
        RefPtr<IXMLReader> reader = readerOver(prefix);
        // Reads the same prefix again without the check, so the reading loop also runs on prefixes
        // too short to contain a full start tag.
        RefPtr<CXMLAttributesReader>(new CXMLAttributesReader(reader.get(), false))->read(b.get());
        EXPECT_LE(b->getAttributeCount(), 2);
    }
}

namespace {

// Counts what a block writer asks for, without building the text.
class CountingWriter : public IXMLWriter {
public:
    void writeXMLHeader() override {}
    void writeElement(const wchar_t* name, bool empty, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                      const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                      const wchar_t*) override {
        // An empty element closes itself and gets no closing tag, so counting it would unbalance
        // the two totals. Both overloads follow this rule, because the block writer may use
        // either.
        if (!empty) ++opened;
        (void)name;
    }
    void writeElement(const wchar_t*, bool empty, std::span<const wchar_t* const>, std::span<const wchar_t* const>) override {
        if (!empty) ++opened;
    }
    void writeXMLComment(const wchar_t*) override {}
    void writeClosingTag(const wchar_t*) override { ++closed; }
    void writeText(const wchar_t*) override {}
    void writeLineBreak() override {}
    // Reports success, as there is no output that could fail.
    bool flush() override { return true; }

    int64_t opened = 0;
    int64_t closed = 0;
};

} // namespace

TEST_F(XmlAttributesTest, DeeplyNestedGroupsNeverReachTheCallStack) {
    // Deep enough that one stack frame for each nested group would be likely to exhaust the call
    // stack, so reading, writing and destroying must work with loops.
    constexpr int kDepth = 200000;
    std::wstring text = L"<attributes>";
    for (int i = 0; i < kDepth; ++i) text += L"<group name=\"g\">";
    // No group is closed and the root element is not either. Reading still succeeds and leaves the
    // container in the group where the text ended, so "deep" is found without entering anything.
    text += L"<int name=\"deep\" value=\"1\" />";
    RefPtr<CAttributes> b(new CAttributes());
    ASSERT_TRUE(readBlock(text, b.get()));
    EXPECT_EQ(b->getInt("deep"), 1) << "the text ended inside the innermost group";

    b->clear();
    b->beginGroup("outer");
    for (int i = 0; i < kDepth; ++i) b->beginGroup("g");
    // Runs kDepth + 1 times: once for each "g" and once for "outer", which brings the container
    // back to its root before writing.
    for (int i = 0; i <= kDepth; ++i) b->endGroup();
    RefPtr<CountingWriter> counter(new CountingWriter());
    RefPtr<CXMLAttributesWriter>(new CXMLAttributesWriter(counter.get(), false))->write(b.get());
    // The kDepth groups named "g", the group "outer" and the block's own element make kDepth + 2.
    EXPECT_EQ(counter->opened, kDepth + 2);
    EXPECT_EQ(counter->closed, kDepth + 2);
    // Dropping the container takes the tree apart.
}

// A block that does not land in its file is not reported as written.
TEST_F(XmlAttributesTest, ABlockThatDoesNotLandIsAFailure) {
    RefPtr<CAttributes> a(new CAttributes());
    a->addInt("Id", 5);
    a->addString("Name", "a name");
    kztest::ScopedLogger log;
    // On Linux this device opens normally but refuses written data as if the disk were full, so
    // the failure appears only while writing.
    RefPtr<IWriteFile> file = createWriteFile("/dev/full", false);
    ASSERT_TRUE(file);
    RefPtr<IXMLWriter> writer(new CXMLWriter(file.get()));
    // So small a block can sit in a buffer without an error; the failure may surface only when the
    // data is pushed out, and the result has to include that.
    EXPECT_FALSE(RefPtr<CXMLAttributesWriter>(new CXMLAttributesWriter(writer.get(), true))->write(a.get()));
    EXPECT_TRUE(log->contains("writing /dev/full failed"));

    // The same container goes to an ordinary file, which shows that the failure above came from
    // the target and not from the attributes.
    RefPtr<IWriteFile> good = createWriteFile(dir_.file("good.xml").c_str(), false);
    RefPtr<IXMLWriter> goodWriter(new CXMLWriter(good.get()));
    EXPECT_TRUE(RefPtr<CXMLAttributesWriter>(new CXMLAttributesWriter(goodWriter.get(), true))->write(a.get()));
}

// Floats of every magnitude, and NaN and the infinities, through every numeric attribute kind:
// written to a block and read back bit for bit (NaN as NaN).
TEST_F(XmlAttributesTest, FloatsOfEveryKindSurviveTheRoundTripExactly) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The list covers both zeros, the smallest subnormal of each sign, the smallest normal and the
    // largest finite value. 16777217 is 2^24 + 1, which a float cannot hold, so it is stored as
    // 16777216.
    const float values[] = {0.0f, 1e-45f, -1e-45f, 1e-5f, 1e6f, 2.5e6f, 3.4e38f, nan, inf, -inf,
                            -0.0f, 0.1f, 1234567.0f, 3.4028235e38f, 1.17549435e-38f, 16777217.0f};
    for (float v : values) {
        SCOPED_TRACE(testing::Message() << v);
        RefPtr<CAttributes> a(new CAttributes());
        matrix4 m;
        // One value fills each component of each type, so any number found in the text can be
        // checked against v without knowing its position.
        for (int i = 0; i < 16; ++i) m[i] = v;
        a->addFloat("float", v);
        a->addVector2d("vector2d", vector2d(v, v));
        a->addVector3d("vector3d", vector3d(v, v, v));
        a->addVector4d("vector4d", vector4d(v, v, v, v));
        a->addColorf("colorf", colorf(v, v, v, v));
        a->addQuaternion("quaternion", quaternion(v, v, v, v));
        a->addMatrix("matrix", m);
        a->addBox3d("box3d", box3d(vector3d(v, v, v), vector3d(v, v, v)));
        a->addPlane("plane", plane3d(vector3d(v, v, v), v));
        a->addTriangle("triangle", triangle3d(vector3d(v, v, v), vector3d(v, v, v), vector3d(v, v, v)));
        a->addLine2d("line2d", line2d(vector2d(v, v), vector2d(v, v)));
        a->addLine3d("line3d", line3d(vector3d(v, v, v), vector3d(v, v, v)));
        const std::wstring text = written(a.get());
        RefPtr<CAttributes> b(new CAttributes());
        ASSERT_TRUE(readBlock(text, b.get()));
        ASSERT_EQ(b->getAttributeCount(), a->getAttributeCount());
        for (int32_t i = 0; i < a->getAttributeCount(); ++i) {
            SCOPED_TRACE(a->getAttributeName(i));
            const EngineString back = b->getString(a->getAttributeName(i));
            const EngineString sent = a->getString(i);
            // The texts are equal, and the numbers they hold are those sent, bit for bit.
            EXPECT_EQ(back, sent);
            const char* p = sent.c_str();
            // Takes the list apart at its commas. For "1, 2.5" the first pass reads "1" and moves
            // two characters past the comma and the space; the second finds no comma, reads "2.5"
            // and stops.
            for (int n = 0; *p; ++n) {
                const char* end = std::strchr(p, ',');
                const std::string number(p, end ? end : p + std::strlen(p));
                const float read = std::strtof(number.c_str(), nullptr);
                // Only NaN differs from itself. Its bits are not compared, because text does not
                // preserve which NaN it was.
                if (v != v) {
                    EXPECT_TRUE(read != read) << number;
                } else {
                    // Comparing bytes is stricter than ==, which would accept 0 for -0 and hide a
                    // lost sign.
                    EXPECT_EQ(std::memcmp(&read, &v, sizeof v), 0) << "number " << n << ": " << number;
                }
                if (!end) break;
                p = end + 2;
            }
        }
        EXPECT_EQ(std::isnan(b->getFloat("float")), std::isnan(v));
        // The loop above checked the text; this checks the typed getters, which do their own
        // conversion. The last component of the vector is right only if the two before it were
        // split off correctly.
        if (v == v) {
            const float f = b->getFloat("float");
            EXPECT_EQ(std::memcmp(&f, &v, sizeof v), 0) << "the float attribute";
            const vector3d r = b->getVector3d("vector3d");
            EXPECT_EQ(std::memcmp(&r.Z, &v, sizeof v), 0) << "the vector's last component";
        }
    }
}
