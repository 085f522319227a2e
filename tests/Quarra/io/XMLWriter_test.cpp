// The XML writer: exact UTF-32 output, escapes and indentation, and files that xmllint, Python's
// minidom and the engine's own wide reader all read back.
#include "quarra/io/CXMLReaderImpl.h"
#include "quarra/io/CXMLWriter.h"
#include "quarra/io/IReadFile.h"

#include "RecordingLogger.h"
#include "TestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using quarra::CXMLWriter;
using quarra::RefPtr;

namespace {

// Drives the writer with a list of calls, lets the file close, and then examines the bytes on
// disk. The short tests compare the whole output with a wide literal turned into UTF-32LE, so
// every tab and line break counts. The two long ones convert the file to UTF-8 for xmllint and a
// small Python script, then open the original with the wide reader. Values travel from Python as
// hex, one per line, and are compared with the same values encoded here.
std::string utf32le(std::wstring_view text) {
    std::string out;
    // Puts out the lowest byte first, so "<" becomes 3C 00 00 00.
    for (wchar_t c : text)
        for (int shift = 0; shift < 32; shift += 8) out.push_back(char(uint32_t(c) >> shift));
    return out;
}

std::string utf8(std::wstring_view text) {
    std::string out;
    for (wchar_t wc : text) {
        uint32_t c = uint32_t(wc);
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            // U+0141 gives C5 81: 0x141 >> 6 is 5 and the low six bits are 1.
            out.push_back(char(0xC0 | c >> 6));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | c >> 12));
            out.push_back(char(0x80 | (c >> 6 & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            // There is no upper limit here, unlike in the reader test's helper, so callers must
            // pass values up to U+10FFFF only.
            out.push_back(char(0xF0 | c >> 18));
            out.push_back(char(0x80 | (c >> 12 & 0x3F)));
            out.push_back(char(0x80 | (c >> 6 & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Line breaks, quotes and characters beyond ASCII all become plain digits, which keeps one value
// on one line. The digits are lower case like those of Python's hex().
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // A signed char would make bytes from 0x80 on negative and index before the start of the
    // digits.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

class XmlWriterTest : public ::testing::Test {
protected:
    // What the steps write through a disk write file.
    std::string written(const std::function<void(CXMLWriter&)>& steps, const std::string& name = "out.xml") {
        std::string path = dir_.file(name);
        {
            // The inner block releases the writer first and then the file, both before the path is
            // read back; output still held by an open file would be missing from the result.
            RefPtr<quarra::IWriteFile> file = quarra::createWriteFile(path.c_str(), false);
            // An ASSERT cannot be used in a function that returns a value, so the failure is
            // recorded here and the next line leaves.
            EXPECT_TRUE(file);
            if (!file) return "";
            EXPECT_EQ(std::string(file->getFileName()), path);
            RefPtr<CXMLWriter> writer(new CXMLWriter(file.get()));
            steps(*writer);
        }
        std::vector<uint8_t> bytes = kztest::readFile(path);
        return std::string(bytes.begin(), bytes.end());
    }

    kztest::TempDir dir_;
};

TEST_F(XmlWriterTest, RootAndLeafAreWrittenExactly) {
    std::string out = written([](CXMLWriter& w) {
        w.writeXMLHeader();
        w.writeElement(L"root", false, L"a", L"1");
        w.writeLineBreak();
        w.writeElement(L"leaf", true);
        w.writeClosingTag(L"root");
    });
    // The header brings the mark and its own line break, which is a lone "\r". The leaf is
    // indented by one tab for its depth, and the closing tag of the root by none.
    EXPECT_EQ(out, utf32le(L"\xFEFF<?xml version=\"1.0\"?>\r<root a=\"1\">\r\t<leaf /></root>"));
}

TEST_F(XmlWriterTest, ValuesAreEscaped) {
    std::string out = written([](CXMLWriter& w) {
        // The arguments after the flag are name and value pairs. A pair with a null on either side
        // is left out, and the pairs after it are still written, here w="2".
        w.writeElement(L"e", true, L"v", L"say \"hi\"\nit's <&> \r!", L"skipped", nullptr, nullptr, L"x", L"w",
                       L"2");
        w.writeText(L"a<b & \"c\" 'd'\n");
        w.writeXMLComment(L"x > y");
        w.writeXMLComment(nullptr);
    });
    // Line breaks are written as references because an XML parser turns raw ones in an attribute
    // value into spaces. The apostrophe can stay as it is, since values stand in double quotes.
    // The null comment adds nothing, not even empty markers.
    EXPECT_EQ(out, utf32le(L"<e v=\"say &quot;hi&quot;&#10;it's &lt;&amp;&gt; &#13;!\" w=\"2\" />"
                           L"a&lt;b &amp; &quot;c&quot; 'd'&#10;<!--x &gt; y-->"));
}

TEST_F(XmlWriterTest, IndentationFollowsDepthAndText) {
    std::string out = written([](CXMLWriter& w) {
        w.writeElement(L"a");
        w.writeElement(L"b");
        w.writeElement(L"c");
        w.writeText(L"t");
        w.writeClosingTag(L"c");
        w.writeClosingTag(L"b");
        w.writeElement(L"d", true);
        w.writeClosingTag(L"a");
        // Null names and null text add nothing to the output.
        w.writeElement(nullptr);
        w.writeClosingTag(nullptr);
        w.writeText(nullptr);
    });
    // The closing tag after text has no tabs; the others have one per remaining depth.
    EXPECT_EQ(out, utf32le(L"<a>\t<b>\t\t<c>t</c>\t</b>\t<d /></a>"));
}

TEST_F(XmlWriterTest, AttributeListsPairUpToTheShorterList) {
    std::string out = written([](CXMLWriter& w) {
        // Seven names meet six values, so "g" is dropped. The second and third pairs each hold a
        // null and are skipped, which leaves a, d, e and f.
        const wchar_t* names[] = {L"a", nullptr, L"c", L"d", L"e", L"f", L"g"};
        const wchar_t* values[] = {L"1", L"2", nullptr, L"4", L"5", L"6"};
        w.writeElement(L"e", true, names, values);
        // With empty lists the tag is written without attributes and without a stray space.
        w.writeElement(L"f", false, std::span<const wchar_t* const>(), std::span<const wchar_t* const>());
    });
    EXPECT_EQ(out, utf32le(L"<e a=\"1\" d=\"4\" e=\"5\" f=\"6\" /><f>"));
}

TEST_F(XmlWriterTest, NullFileWritesNothing) {
    // Every call has to accept the missing file; getting through them without a crash is the
    // check.
    RefPtr<CXMLWriter> writer(new CXMLWriter(nullptr));
    writer->writeXMLHeader();
    writer->writeElement(L"a", false, L"k", L"v");
    writer->writeText(L"t");
    writer->writeXMLComment(L"c");
    writer->writeLineBreak();
    writer->writeClosingTag(L"a");
    EXPECT_FALSE(quarra::createWriteFile(dir_.file("missing/x.xml").c_str(), false)) << "no folder, no file";
}

TEST_F(XmlWriterTest, AppendingAddsToTheFile) {
    std::string path = dir_.file("log.xml");
    // The first round starts the file and the next two add to it. The file object is released at
    // the end of each round, before the path is opened again. If append were ignored, only one
    // "ab" would remain.
    for (bool append : {false, true, true}) {
        RefPtr<quarra::IWriteFile> file = quarra::createWriteFile(path.c_str(), append);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->write("ab", 2), 2);
    }
    std::vector<uint8_t> bytes = kztest::readFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ababab");
}

// A document with every escape and characters beyond ASCII, as the writer's callers build it.
struct Item {
    std::wstring tag;
    // A vector of pairs keeps the attributes in writing order, which the comparisons with Python's
    // output and with the reader's indexes depend on.
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    // Empty means that the element has no text.
    std::wstring text;
};

const std::vector<Item>& roundTripItems() {
    // The first item is the root that encloses the others. "&amp; stays literal" comes back
    // unchanged only if its ampersand is escaped again. The empty value of g must survive as an
    // attribute, unlike a null one, which is skipped.
    static const std::vector<Item> items = {
        {L"root", {{L"version", L"1"}}, L""},
        {L"item",
         {{L"a", L"say \"hi\""}, {L"b", L"it's"}, {L"c", L"1 < 2 && 3 > 2"}, {L"d", L"line1\nline2\r\nend"},
          {L"e", L"caf\x00E9 \x00FF \x0141 \x1F600"}},
         L""},
        {L"more", {{L"f", L"&amp; stays literal"}, {L"g", L""}}, L""},
        {L"note", {}, L"a < b & \"c\" 'd'\r\nend"},
    };
    return items;
}

TEST_F(XmlWriterTest, OutputReadsBackInXmllintPythonAndTheWideReader) {
    const std::vector<Item>& items = roundTripItems();
    written(
        [&](CXMLWriter& w) {
            w.writeXMLHeader();
            for (const Item& item : items) {
                // These hold pointers into the static items, which outlive the calls.
                std::vector<const wchar_t*> names, values;
                for (const auto& [name, value] : item.attributes) {
                    names.push_back(name.c_str());
                    values.push_back(value.c_str());
                }
                // The root is recognised by its address, so the loops must go over the list by
                // reference and not over a copy.
                bool root = &item == &items.front();
                // The root has no text either, but it must stay open for the items that follow.
                bool empty = !root && item.text.empty();
                w.writeElement(item.tag.c_str(), empty, names, values);
                if (!item.text.empty()) {
                    w.writeText(item.text.c_str());
                    w.writeClosingTag(item.tag.c_str());
                }
                // The "\r" and the tab before the next item are two whitespace characters, which
                // the reader does not report as text, so no text nodes are expected between items.
                w.writeLineBreak();
            }
            w.writeXMLComment(L"a comment");
            w.writeClosingTag(items.front().tag.c_str());
        },
        "doc32.xml");

    // xmllint does not read UTF-32; iconv turns it into UTF-8 first.
    std::string doc32 = kztest::shellQuote(dir_.file("doc32.xml"));
    std::string doc8 = kztest::shellQuote(dir_.file("doc8.xml"));
    ASSERT_EQ(kztest::run("iconv -f UTF-32 -t UTF-8 " + doc32 + " > " + doc8), 0);
    // The exit status is 0 only if the document is well-formed.
    EXPECT_EQ(kztest::run("xmllint --noout " + doc8), 0);

    // Prints a line for each attribute and then one for the element's text, in document order.
    // Text of whitespace alone is skipped, which removes the root's line breaks and tabs.
    const char* script =
        "import sys, xml.dom.minidom as m\n"
        "for e in m.parse(sys.argv[1]).getElementsByTagName('*'):\n"
        "    for k, v in e.attributes.items():\n"
        "        print(e.tagName, k, v.encode('utf-8').hex())\n"
        "    t = ''.join(c.data for c in e.childNodes if c.nodeType == c.TEXT_NODE)\n"
        "    if t.strip():\n"
        "        print(e.tagName, '#text', t.encode('utf-8').hex())\n";
    ASSERT_TRUE(kztest::writeFile(dir_.file("read.py"), script));
    // The starting value is not 0, so a run that never sets the status cannot pass as a success.
    int status = -1;
    std::string lines = kztest::runOutput(std::string(kztest::python3()) + " " +
                                              kztest::shellQuote(dir_.file("read.py")) + " " + doc8,
                                          &status);
    ASSERT_EQ(status, 0);
    // Built in the order in which the script prints: the attributes of an item first, then its
    // text.
    std::string expected;
    for (const Item& item : items) {
        for (const auto& [name, value] : item.attributes)
            expected += utf8(item.tag) + " " + utf8(name) + " " + hex(utf8(value)) + "\n";
        if (!item.text.empty()) expected += utf8(item.tag) + " #text " + hex(utf8(item.text)) + "\n";
    }
    EXPECT_EQ(lines, expected);

    // The wide reader gives back the same elements, values and text.
    RefPtr<quarra::IReadFile> file = quarra::createReadFile(dir_.file("doc32.xml").c_str());
    ASSERT_TRUE(file);
    RefPtr<quarra::IXMLReader> reader(new quarra::CXMLReader(file.get()));
    EXPECT_EQ(reader->getSourceFormat(), quarra::ETF_UTF32_LE);
    ASSERT_TRUE(reader->read());
    // The XML header is reported as a node of its own and has to be read before the root.
    EXPECT_EQ(reader->getNodeType(), quarra::EXN_UNKNOWN);
    for (const Item& item : items) {
        ASSERT_TRUE(reader->read());
        ASSERT_EQ(reader->getNodeType(), quarra::EXN_ELEMENT);
        EXPECT_EQ(std::wstring(reader->getNodeName()), item.tag);
        ASSERT_EQ(reader->getAttributeCount(), int32_t(item.attributes.size())) << xmltest::narrow(item.tag.c_str());
        for (size_t i = 0; i < item.attributes.size(); ++i) {
            EXPECT_EQ(std::wstring(reader->getAttributeName(int32_t(i))), item.attributes[i].first);
            EXPECT_EQ(std::wstring(reader->getAttributeValue(int32_t(i))), item.attributes[i].second);
        }
        // The root's end comes after all the other items and the comment, so nothing more can be
        // checked for it here.
        if (&item == &items.front()) continue;
        if (item.text.empty()) {
            EXPECT_TRUE(reader->isEmptyElement());
        } else {
            ASSERT_TRUE(reader->read());
            EXPECT_EQ(reader->getNodeType(), quarra::EXN_TEXT);
            // The text ends in "\r\nend", and both characters must come back as they were.
            EXPECT_EQ(std::wstring(reader->getNodeData()), item.text);
        }
        // An empty element gives an end node as well, so this read applies to both branches.
        ASSERT_TRUE(reader->read());
        EXPECT_EQ(reader->getNodeType(), quarra::EXN_ELEMENT_END);
        EXPECT_EQ(std::wstring(reader->getNodeName()), item.tag);
    }
    ASSERT_TRUE(reader->read());
    EXPECT_EQ(reader->getNodeType(), quarra::EXN_COMMENT);
    EXPECT_EQ(std::wstring(reader->getNodeData()), L"a comment");
    ASSERT_TRUE(reader->read());
    EXPECT_EQ(reader->getNodeType(), quarra::EXN_ELEMENT_END);
    EXPECT_FALSE(reader->read());
}

} // namespace

// Characters XML cannot hold become U+FFFD (with a log line), "--" in a comment is broken
// up, and a tab in an attribute value is a reference: xmllint takes the file, and Python's
// minidom and the engine's wide reader read back the values as written (tabs included).
TEST_F(XmlWriterTest, OutputWithControlsCommentDashesAndTabsIsWellFormed) {
    // Holds four characters XML forbids: a control character, the noncharacter U+FFFE, a lone
    // surrogate and a value past U+10FFFF. The literals are split so that the escapes do not take
    // the letters "b" and "c" as digits.
    const std::wstring bad = std::wstring(L"a\x0001" L"b\xFFFE" L"c") + wchar_t(0xD800) + L"d" + wchar_t(0x110000) + L"e";
    // Each forbidden character is replaced by exactly one U+FFFD, and the letters around it stay.
    const std::wstring fixed = L"a\xFFFD" L"b\xFFFD" L"c\xFFFD" L"d\xFFFD" L"e";
    kztest::ScopedLogger log;
    written(
        [&](CXMLWriter& w) {
            w.writeXMLHeader();
            w.writeElement(L"root", false, L"tab", L"x\ty\t", L"bad", bad.c_str());
            w.writeText(bad.c_str());
            // A dash gets a space after it when another dash or the end of the comment follows.
            // "--" becomes "- - " before the b, and the last dash gets a space because "--->"
            // would not be allowed.
            w.writeXMLComment(L"a -- b --- c -");
            w.writeClosingTag(L"root");
        },
        "controls32.xml");
    // The warning names the forbidden character by its code, not by its replacement.
    EXPECT_TRUE(log->contains("U+0001", quarra::ELL_WARNING));
    const std::string doc32 = kztest::shellQuote(dir_.file("controls32.xml"));
    const std::string doc8 = kztest::shellQuote(dir_.file("controls8.xml"));
    ASSERT_EQ(kztest::run("iconv -f UTF-32 -t UTF-8 " + doc32 + " > " + doc8), 0);
    EXPECT_EQ(kztest::run("xmllint --noout " + doc8), 0);

    // Prints four lines: the two attributes, the root's text and the comment.
    const char* script =
        "import sys, xml.dom.minidom as m\n"
        "r = m.parse(sys.argv[1]).documentElement\n"
        "print(r.getAttribute('tab').encode('utf-8').hex())\n"
        "print(r.getAttribute('bad').encode('utf-8').hex())\n"
        "print(''.join(c.data for c in r.childNodes if c.nodeType == c.TEXT_NODE).encode('utf-8').hex())\n"
        "print(''.join(c.data for c in r.childNodes if c.nodeType == c.COMMENT_NODE).encode('utf-8').hex())\n";
    ASSERT_TRUE(kztest::writeFile(dir_.file("controls.py"), script));
    int status = -1;
    const std::string lines = kztest::runOutput(std::string(kztest::python3()) + " " +
                                                    kztest::shellQuote(dir_.file("controls.py")) + " " + doc8,
                                                &status);
    ASSERT_EQ(status, 0) << lines;
    // Both tabs survive because they were written as references; a parser would have turned raw
    // tabs in an attribute into spaces.
    EXPECT_EQ(lines, hex(utf8(L"x\ty\t")) + "\n" + hex(utf8(fixed)) + "\n" + hex(utf8(fixed)) + "\n" +
                         hex(utf8(L"a - - b - - - c - ")) + "\n");

    RefPtr<quarra::IReadFile> file = quarra::createReadFile(dir_.file("controls32.xml").c_str());
    ASSERT_TRUE(file);
    RefPtr<quarra::IXMLReader> reader(new quarra::CXMLReader(file.get()));
    // Passes over the header node and stops at the root.
    ASSERT_TRUE(reader->readToElement());
    EXPECT_EQ(std::wstring(reader->getAttributeValue(L"tab")), L"x\ty\t");
    EXPECT_EQ(std::wstring(reader->getAttributeValue(L"bad")), fixed);
}
