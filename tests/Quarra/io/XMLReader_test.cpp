// The XML pull reader in both character widths: node sequences, attribute lookups, number
// parsing, and sources in UTF-16 and UTF-32 written by iconv.
#include "quarra/io/CXMLReaderImpl.h"

#include "RecordingLogger.h"
#include "TestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace xmltest;
using quarra::RefPtr;

namespace {

// Checks the reader by turning what it reports into strings and comparing those with expected
// lists. The typed tests read short texts held in memory, once for each character type. The
// encodings fixture instead writes one document to a temporary folder, has it converted, and
// compares every result with the node list the 8-bit reader gives for the plain file. Both paths
// construct a reader, may ask for its source format, and then step through it with read until it
// returns false.
template <class C>
class XmlReaderTest : public ::testing::Test {};
using Widths = ::testing::Types<char, wchar_t>;
// Each typed test below runs twice, with TypeParam as char and as wchar_t. Names and values are
// narrowed or encoded as UTF-8 before they are compared, so one set of expected strings serves
// both runs.
TYPED_TEST_SUITE(XmlReaderTest, Widths);

// In the expected strings "E:" is an element with its attributes in braces and a final "/" if it
// is empty, "/:" an element's end, "T:" text, "C:" a comment, "D:" CDATA and "U:" a processing
// instruction.
struct NodeCase {
    const char* what;
    std::string_view text;
    std::vector<std::string> nodes;
};

// An empty element gives two nodes, the element and then its end, as if "</a>" had been written.
// Text made only of whitespace is dropped up to two characters and kept from three on, so "\r\n"
// vanishes while "\n\t\t" becomes a node. References are replaced once: "&amp;lt;" gives "&lt;"
// and not "<". An end tag's name takes everything up to the bracket, so "</a >" is named "a " with
// its space.
const NodeCase kNodeCases[] = {
    {"empty element with both quote kinds", "<a x='1' y=\"2\"/>", {"E:a{x=1,y=2}/", "/:a"}},
    {"empty element without attributes", "<a/><b />", {"E:a/", "/:a", "E:b/", "/:b"}},
    {"one space between tags is no text", "<a> </a>", {"E:a", "/:a"}},
    {"two whitespace characters are no text", "<a>\r\n</a>", {"E:a", "/:a"}},
    {"three spaces are text", "<a>   </a>", {"E:a", "T:   ", "/:a"}},
    {"three whitespace characters are text", "<a>\n\t\t</a>", {"E:a", "T:\n\t\t", "/:a"}},
    {"references are replaced in one pass", "<a v=\"&amp;lt;\"/>", {"E:a{v=&lt;}/", "/:a"}},
    {"all seven references", "<a>&amp;&lt;&gt;&quot;&apos;&#10;&#13;x</a>", {"E:a", "T:&<>\"'\n\rx", "/:a"}},
    {"unknown references are kept", "<a v='&foo; &#65; &# &amp' w=\"&\"/>", {"E:a{v=&foo; &#65; &# &amp,w=&}/", "/:a"}},
    {"a reference cut by the value's end", "<a v='&lt'/>", {"E:a{v=&lt}/", "/:a"}},
    {"processing instruction", "<?xml version=\"1.0\"?><a/>", {"U:", "E:a/", "/:a"}},
    {"comment content", "<a><!-- hi <b> --></a>", {"E:a", "C: hi <b> ", "/:a"}},
    {"a short comment has no content", "<!x><!--><a/>", {"C:", "C:", "E:a/", "/:a"}},
    {"an unterminated comment runs to the end", "<a/><!-- open", {"E:a/", "/:a", "C: open"}},
    {"CDATA content", "<a><![CDATA[x<y>&amp;]]></a>", {"E:a", "D:x<y>&amp;", "/:a"}},
    {"CDATA without its end is empty", "<a><![CDATA[xy]]", {"E:a", "D:"}},
    {"text ending inside the CDATA marker", "<a><![CDA", {"E:a", "D:"}},
    {"text ending after the CDATA bracket", "<a><![", {"E:a", "D:"}},
    {"trailing text is not reported", "<a/>tail", {"E:a/", "/:a"}},
    {"leading text is", "lead<a/>", {"T:lead", "E:a/", "/:a"}},
    {"whitespace around attributes", "<a\tx = \"1\"\n y='2'\r/>", {"E:a{x=1,y=2}/", "/:a"}},
    {"element end names run to the bracket", "<a></a ><b></b>", {"E:a", "/:a ", "E:b", "/:b"}},
    {"nested elements and text", "<r><e k=\"v\">t</e>  <f/></r>", {"E:r", "E:e{k=v}", "T:t", "/:e", "E:f/", "/:f", "/:r"}},
    {"an unterminated element ends at the end", "<a x=\"1\"", {"E:a{x=1}"}},
    {"an unterminated value drops the attribute", "<a x=\"1", {"E:a"}},
    {"a bare less-than sign at the end", "<", {"E:"}},
    {"no markup at all", "just text", {}},
};

TYPED_TEST(XmlReaderTest, NodeSequences) {
    for (const NodeCase& c : kNodeCases) {
        RefPtr<quarra::CXMLReaderImpl<TypeParam>> r = readerOver<TypeParam>(c.text);
        // Before the first read there is no current node, and the type has to say so.
        EXPECT_EQ(r->getNodeType(), quarra::EXN_NONE);
        EXPECT_EQ(readAll(*r, c.text.size()), c.nodes) << c.what;
        EXPECT_FALSE(r->read()) << c.what << ": the end stays the end";
    }
}

TYPED_TEST(XmlReaderTest, FormatsAndNodeData) {
    RefPtr<quarra::CXMLReaderImpl<TypeParam>> r = readerOver<TypeParam>("<a/>");
    EXPECT_EQ(r->getSourceFormat(), quarra::ETF_ASCII);
    // The wide case expects a wchar_t of four bytes in little-endian order, so this line holds
    // only on platforms that have one.
    EXPECT_EQ(r->getParserFormat(), sizeof(TypeParam) == 1 ? quarra::ETF_UTF8 : quarra::ETF_UTF32_LE);
    ASSERT_TRUE(r->read());
    // For character pointers EXPECT_EQ compares addresses, not contents, so both accessors must
    // return the very same pointer.
    EXPECT_EQ(r->getNodeName(), r->getNodeData()) << "name and data are one string";
    ASSERT_TRUE(r->read());
    EXPECT_EQ(r->getNodeType(), quarra::EXN_ELEMENT_END);
    // The end node made for "<a/>" must not keep the empty flag of the element before it.
    EXPECT_FALSE(r->isEmptyElement());
    EXPECT_EQ(r->getAttributeCount(), 0);
}

TYPED_TEST(XmlReaderTest, ReadToElementSkipsOtherNodes) {
    RefPtr<quarra::CXMLReaderImpl<TypeParam>> r =
        readerOver<TypeParam>("<?pi?><!--c-->text<![CDATA[d]]><a k='v'/>tail");
    // One call passes over the processing instruction, the comment, the text and the CDATA
    // section.
    ASSERT_TRUE(r->readToElement());
    EXPECT_EQ(describe(*r), "E:a{k=v}/");
    EXPECT_FALSE(r->readToElement()) << "only the element's end is left";
}

TYPED_TEST(XmlReaderTest, AttributeLookups) {
    using C = TypeParam;
    // The attributes are chosen to tell the two number parsers apart, and to show how a name is
    // matched when it occurs twice or differs only in case.
    RefPtr<quarra::CXMLReaderImpl<C>> r = readerOver<C>(
        "<a n='1' N='2' n='3' e='1e5' f='1.5e0x' g='-2.25' h='0.12345678901234567890' i='+1.5' "
        "j='1.5e-2' k='1.25e2' l='-7.9' m='1e30' o='3.' p='abc'/>");
    ASSERT_TRUE(r->read());
    auto name = [](const char* s) { return widen<C>(s); };
    auto value = [&](const char* n) { return narrow(r->getAttributeValue(name(n).c_str())); };
    // Finds an attribute's position by its name, or gives -1, which the loop over the numbers
    // rejects before the position is used.
    auto index = [&](const char* n) {
        for (int32_t i = 0; i < r->getAttributeCount(); ++i)
            if (narrow(r->getAttributeName(i)) == n) return i;
        return -1;
    };

    EXPECT_EQ(value("n"), "1") << "the first match wins";
    EXPECT_EQ(value("N"), "2") << "names compare case-sensitively";
    EXPECT_EQ(value("x"), "(null)");
    EXPECT_EQ(r->getAttributeValue(static_cast<const C*>(nullptr)), nullptr);
    // Unlike getAttributeValue, the safe form answers an unknown name with an empty string, so its
    // result can be used without a null check.
    EXPECT_EQ(narrow(r->getAttributeValueSafe(name("x").c_str())), "");
    EXPECT_EQ(narrow(r->getAttributeValueSafe(name("e").c_str())), "1e5");

    const int32_t count = r->getAttributeCount();
    EXPECT_EQ(count, 14);
    // Covers both neighbours of the valid range 0 to 13 and both ends of int32_t, so a bounds
    // check that looks at one side only would fail here.
    for (int32_t bad : {-1, count, count + 1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(r->getAttributeName(bad), nullptr) << bad;
        EXPECT_EQ(r->getAttributeValue(bad), nullptr) << bad;
        EXPECT_EQ(r->getAttributeValueAsFloat(bad), 0.0f) << bad;
        EXPECT_EQ(r->getAttributeValueAsInt(bad), 0) << bad;
    }

    // The fast parser by index; atof by name.
    struct Number {
        const char* name;
        // The parser used by index takes an exponent only after a fraction and no leading plus:
        // "1e5" gives 1, "1.5e-2" gives 0.015 and "+1.5" gives 0.
        float byIndex;
        // The lookup by name reads "1e5" as 100000 and accepts the plus sign, so "+1.5" gives 1.5.
        float byName;
    } numbers[] = {
        {"e", 1.0f, 100000.0f},  {"f", 1.5f, 1.5f},       {"g", -2.25f, -2.25f}, {"h", 0.12345679f, 0.12345679f},
        {"i", 0.0f, 1.5f},       {"j", 0.015f, 0.015f},   {"k", 125.0f, 125.0f}, {"l", -7.9f, -7.9f},
        {"o", 3.0f, 3.0f},       {"p", 0.0f, 0.0f},
    };
    for (const Number& n : numbers) {
        int32_t i = index(n.name);
        // A missing name would give -1 here, and the float 0 returned for a bad index could pass
        // for a parsed value.
        ASSERT_GE(i, 0) << n.name;
        EXPECT_FLOAT_EQ(r->getAttributeValueAsFloat(i), n.byIndex) << n.name << " by index";
        EXPECT_FLOAT_EQ(r->getAttributeValueAsFloat(name(n.name).c_str()), n.byName) << n.name << " by name";
        // The integer is the parsed float with its fraction cut off, not rounded: "-7.9" gives -7.
        // The two parsers therefore differ here too, with 1 against 100000 for "1e5".
        EXPECT_EQ(r->getAttributeValueAsInt(i), int32_t(n.byIndex)) << n.name << " by index";
        EXPECT_EQ(r->getAttributeValueAsInt(name(n.name).c_str()), int32_t(n.byName)) << n.name << " by name";
    }
    EXPECT_EQ(r->getAttributeValueAsFloat(name("missing").c_str()), 0.0f);
    EXPECT_EQ(r->getAttributeValueAsInt(name("missing").c_str()), 0);
    // Converting a float outside the int32_t range is undefined in C++, so 1e30 must be limited
    // before the conversion.
    EXPECT_EQ(r->getAttributeValueAsInt(name("m").c_str()), INT32_MAX) << "held within the int32 range";
    EXPECT_EQ(r->getAttributeValueAsInt(index("m")), 1) << "no exponent without a fraction";

    ASSERT_TRUE(r->read());
    EXPECT_EQ(r->getNodeType(), quarra::EXN_ELEMENT_END);
    EXPECT_EQ(r->getAttributeCount(), 0) << "an empty element's end has no attributes";
    EXPECT_EQ(value("n"), "(null)");
}

TYPED_TEST(XmlReaderTest, ExtremeNumbersStayFinite) {
    using C = TypeParam;
    // 400 nines are far more than a float can hold as a whole number, while as a fraction they
    // round to 1. The exponent in c does not fit 32 bits either, so a parser that let it wrap
    // could return an ordinary number.
    std::string many(400, '9');
    RefPtr<quarra::CXMLReaderImpl<C>> r = readerOver<C>("<a a='" + many + "' b='0." + many + "' c='1.0e999999999999' d='-1.0e-99999999' e='1.5e-'/>");
    ASSERT_TRUE(r->read());
    EXPECT_EQ(r->getAttributeValueAsInt(0), INT32_MAX);
    EXPECT_FLOAT_EQ(r->getAttributeValueAsFloat(1), 1.0f);
    EXPECT_TRUE(std::isinf(r->getAttributeValueAsFloat(2)));
    // The infinity parsed from c must also be limited before it becomes an integer.
    EXPECT_EQ(r->getAttributeValueAsInt(2), INT32_MAX);
    // A negative zero compares equal to 0.0f, so the sign of the vanished value is not checked.
    EXPECT_EQ(r->getAttributeValueAsFloat(3), 0.0f);
    // "1.5e-" has no digits after the sign, and the number before the exponent still counts.
    EXPECT_FLOAT_EQ(r->getAttributeValueAsFloat(4), 1.5f);
}

// A read file that claims content it cannot deliver.
class FailingReadFile final : public quarra::IReadFile {
public:
    // Delivers nothing although getSize promises 100 bytes, which is the mismatch the test needs.
    int32_t read(void*, uint32_t) override { return 0; }
    bool readAsync(void*, uint32_t, AsyncCallback, void*) override { return false; }
    bool readAsyncAt(void*, uint32_t, int32_t, AsyncCallback, void*) override { return false; }
    bool seek(int32_t, bool) override { return false; }
    RefPtr<quarra::IReadFile> clone(bool) const override { return nullptr; }
    int32_t getSize() const override { return 100; }
    int32_t getPos() const override { return 0; }
    // The error log is searched for this name.
    const char* getFileName() const override { return "broken.xml"; }
    void setFileName(const char*) override {}
    const char* getFullPath() const override { return "broken.xml"; }
    // With no memory to point at and both asynchronous reads refused, read is the only way left to
    // ask for the content.
    const void* getMemory(int32_t*) const override { return nullptr; }
    bool isMemoryFile() const override { return false; }
};

TYPED_TEST(XmlReaderTest, UnreadableFilesGiveNoNodes) {
    using Reader = quarra::CXMLReaderImpl<TypeParam>;
    // A reader made without a file must still answer every call: no nodes, the type for none, and
    // an empty name instead of a null pointer.
    RefPtr<Reader> none(new Reader(nullptr));
    EXPECT_FALSE(none->read());
    EXPECT_FALSE(none->readToElement());
    EXPECT_EQ(none->getNodeType(), quarra::EXN_NONE);
    EXPECT_EQ(narrow(none->getNodeName()), "");

    // Installed before the reader is made, so the error is caught whether it is logged while
    // constructing or while reading.
    kztest::ScopedLogger log;
    RefPtr<quarra::IReadFile> broken(new FailingReadFile);
    RefPtr<Reader> failed(new Reader(broken.get()));
    EXPECT_FALSE(failed->read());
    EXPECT_TRUE(log->contains("broken.xml", quarra::ELL_ERROR));

    RefPtr<Reader> empty = readerOver<TypeParam>("");
    EXPECT_FALSE(empty->read());
}

TYPED_TEST(XmlReaderTest, ShortFilesAreEightBit) {
    // A single FF or FE byte is only half of a UTF-16 mark and must not select a wide format.
    for (std::string_view text : {std::string_view("\xFF"), std::string_view("\xFE"), std::string_view("<")}) {
        RefPtr<quarra::CXMLReaderImpl<TypeParam>> r = readerOver<TypeParam>(text);
        EXPECT_EQ(r->getSourceFormat(), quarra::ETF_ASCII);
    }
    // A byte-order mark with nothing after it is an empty text.
    for (std::string_view text : {std::string_view("\xFF\xFE", 2), std::string_view("\xFE\xFF", 2),
                                  std::string_view("\xFF\xFE\0\0", 4), std::string_view("\0\0\xFE\xFF", 4)}) {
        RefPtr<quarra::CXMLReaderImpl<TypeParam>> r = readerOver<TypeParam>(text);
        // The UTF-32LE mark begins with the two bytes of the UTF-16LE mark, and this check accepts
        // either format. EveryEncodingReadsAsTheUtf8Document compares the exact one.
        EXPECT_NE(r->getSourceFormat(), quarra::ETF_ASCII);
        EXPECT_FALSE(r->read());
    }
}

TYPED_TEST(XmlReaderTest, TextEndsAtItsFirstZero) {
    // The length is given because the literal holds a zero: four bytes, the zero and four more
    // make 9. Without it the view would end at the zero and the test would prove nothing.
    RefPtr<quarra::CXMLReaderImpl<TypeParam>> r = readerOver<TypeParam>(std::string_view("<a/>\0<b/>", 9));
    EXPECT_EQ(readAll(*r, 9), (std::vector<std::string>{"E:a/", "/:a"}));
}

// A node description in UTF-8 whatever the reader's width: the 8-bit reader's text as it
// stands, the wide reader's characters encoded (a value beyond U+10FFFF shows as "?").
std::string utf8(const char* text) {
    return text ? std::string(text) : "(null)";
}

std::string utf8(const wchar_t* text) {
    if (!text) return "(null)";
    std::string out;
    for (; *text; ++text) {
        // Where wchar_t is signed, a negative value turns into a large one here and ends in the
        // last branch instead of passing for ASCII.
        uint32_t c = uint32_t(*text);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // U+013C gives C4 BC: 0x13C >> 6 is 4, and its low six bits are 0x3C.
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+6F22 gives E6 BC A2. A surrogate left in the text would also be encoded here, as
            // three bytes that differ from U+FFFD, so it shows up in a comparison.
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            // U+1F600 gives F0 9F 98 80.
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += '?';
        }
    }
    return out;
}

template <class C>
std::vector<std::string> utf8Nodes(quarra::IXMLReaderBase<C>& r) {
    std::vector<std::string> nodes;
    // The bound of 1000 reads turns a reader that stops advancing into a list that does not match,
    // not a test that never ends.
    for (int i = 0; i < 1000 && r.read(); ++i) {
        // The type goes in as its number, as in "1:a v=x&y" for an element, "3:t t" for text and
        // "2:a" for an end, so two nodes of different kinds with equal names stay distinct.
        std::string node = std::to_string(int(r.getNodeType())) + ":" + utf8(r.getNodeName());
        for (int32_t a = 0; a < r.getAttributeCount(); ++a)
            node += " " + utf8(r.getAttributeName(a)) + "=" + utf8(r.getAttributeValue(a));
        nodes.push_back(node);
    }
    return nodes;
}

// One UTF-8 document with characters from several planes, converted by iconv into the four
// wide encodings (each with its byte-order mark) and into Latin-1.
class XmlReaderEncodings : public ::testing::Test {
protected:
    // "ļ" (U+013C, whose low byte is "<"), "é", "ü", CJK (U+6F22 U+5B57), an emoji (U+1F600)
    // and "Ŀ" (U+013F, whose low byte is "?").
    static constexpr const char* kDocument =
        "<?xml version=\"1.0\"?>\n"
        "<root name=\"caf\xC3\xA9 \xC4\xBC\" q='&quot;x&quot;' \xE6\xBC\xA2=\"\xF0\x9F\x98\x80\">\n"
        "  <item id=\"1\" w=\"0.5\">\xC3\xBC" "ber &amp; \xC4\xBC\xC4\xBF \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80</item>\r\n"
        "  <!-- d\xC3\xA9j\xC3\xA0 \xC4\xBC -->\n"
        "  <![CDATA[<raw> \xC3\xBF \xF0\x9F\x98\x80]]>\n"
        "  <empty/>\n"
        "</root>\n";

    // The two files differ only in the three bytes of the UTF-8 mark. If a write fails, the
    // assertion keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(kztest::writeFile(dir_.file("src.xml"), kDocument));
        ASSERT_TRUE(kztest::writeFile(dir_.file("bom.xml"), std::string("\xEF\xBB\xBF") + kDocument));
    }

    // Both file names are relative to the temporary folder and are quoted for the shell. The
    // encoding goes into the command unquoted, so it must be a plain name. The result is 0 on
    // success.
    int convert(const std::string& from, const std::string& encoding, const std::string& to) {
        return kztest::run("iconv -f UTF-8 -t " + encoding + " " + kztest::shellQuote(dir_.file(from)) + " > " +
                           kztest::shellQuote(dir_.file(to)));
    }

    template <class C>
    std::vector<std::string> nodesOf(const std::string& name, quarra::ETEXT_FORMAT* format) {
        RefPtr<quarra::IReadFile> file = quarra::createReadFile(dir_.file(name).c_str());
        // A file that does not open is reported but does not stop the helper; the reader then gets
        // a null file and the node list stays empty.
        EXPECT_TRUE(file) << name;
        RefPtr<quarra::CXMLReaderImpl<C>> r(new quarra::CXMLReaderImpl<C>(file.get()));
        *format = r->getSourceFormat();
        return utf8Nodes(*r);
    }

    kztest::TempDir dir_;
};

TEST_F(XmlReaderEncodings, EveryEncodingReadsAsTheUtf8Document) {
    quarra::ETEXT_FORMAT format;
    const std::vector<std::string> expected = nodesOf<char>("src.xml", &format);
    EXPECT_EQ(format, quarra::ETF_ASCII);
    // Ten nodes come from the markup and the item's text. The other four are the line breaks with
    // indentation inside root, each at least three whitespace characters long; the single line
    // breaks give none.
    ASSERT_EQ(expected.size(), 14u);
    // All later lists are compared with this one, so the nodes with the hardest characters are
    // also checked against literals.
    EXPECT_EQ(expected[1], "1:root name=caf\xC3\xA9 \xC4\xBC q=\"x\" \xE6\xBC\xA2=\xF0\x9F\x98\x80");
    EXPECT_EQ(expected[4], "3:\xC3\xBC" "ber & \xC4\xBC\xC4\xBF \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80");
    EXPECT_EQ(nodesOf<wchar_t>("src.xml", &format), expected) << "the wide reader decodes UTF-8";

    // A UTF-8 byte-order mark is skipped, not a text node.
    EXPECT_EQ(nodesOf<char>("bom.xml", &format), expected);
    EXPECT_EQ(format, quarra::ETF_UTF8);
    EXPECT_EQ(nodesOf<wchar_t>("bom.xml", &format), expected);
    EXPECT_EQ(format, quarra::ETF_UTF8);

    struct Encoding {
        const char* name;
        quarra::ETEXT_FORMAT format;
        // Its length is also the size of one code unit in that encoding, which the loop over
        // partial units uses.
        std::string mark;
    } encodings[] = {
        {"UTF-16LE", quarra::ETF_UTF16_LE, std::string("\xFF\xFE", 2)},
        {"UTF-16BE", quarra::ETF_UTF16_BE, std::string("\xFE\xFF", 2)},
        {"UTF-32LE", quarra::ETF_UTF32_LE, std::string("\xFF\xFE\0\0", 4)},
        {"UTF-32BE", quarra::ETF_UTF32_BE, std::string("\0\0\xFE\xFF", 4)},
    };
    for (const Encoding& e : encodings) {
        std::string file = std::string(e.name) + ".xml";
        // The file with the mark is the source because iconv adds none when the byte order is part
        // of the encoding's name. The U+FEFF is converted like any other character and becomes the
        // mark.
        ASSERT_EQ(convert("bom.xml", e.name, file), 0) << e.name;
        std::vector<uint8_t> bytes = kztest::readFile(dir_.file(file));
        ASSERT_GE(bytes.size(), e.mark.size());
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + long(e.mark.size())), e.mark) << e.name;

        EXPECT_EQ(nodesOf<char>(file, &format), expected) << e.name;
        EXPECT_EQ(format, e.format) << e.name;
        EXPECT_EQ(nodesOf<wchar_t>(file, &format), expected) << e.name;
        EXPECT_EQ(format, e.format) << e.name;

        // A trailing partial unit is dropped: a "<" cut in half must not become a node.
        std::string whole(bytes.begin(), bytes.end());
        size_t unit = e.mark.size();
        // Appends one byte for UTF-16 and one to three for UTF-32, so the addition never completes
        // a unit.
        for (size_t extra = 1; extra < unit; ++extra) {
            std::string cut = whole + std::string(extra, '<');
            RefPtr<quarra::CXMLReaderImpl<char>> r8 = readerOver<char>(cut);
            EXPECT_EQ(utf8Nodes(*r8), expected) << e.name << " + " << extra;
            RefPtr<quarra::CXMLReaderImpl<wchar_t>> r32 = readerOver<wchar_t>(cut);
            EXPECT_EQ(utf8Nodes(*r32), expected) << e.name << " + " << extra;
        }
    }
}

TEST_F(XmlReaderEncodings, EightBitTextReachesTheEightBitReaderAsItStands) {
    ASSERT_TRUE(kztest::writeFile(dir_.file("plain.xml"), "<a v=\"x&amp;y\">t t</a>"));
    // The literal is split because a hex escape takes every hex digit that follows, and "b" and
    // "e" are such digits.
    ASSERT_TRUE(kztest::writeFile(dir_.file("latin1.xml"), "<a v=\"caf\xE9\">\xFC" "ber</a>"));
    quarra::ETEXT_FORMAT format;
    EXPECT_EQ(nodesOf<char>("plain.xml", &format), (std::vector<std::string>{"1:a v=x&y", "3:t t", "2:a"}));
    EXPECT_EQ(nodesOf<wchar_t>("plain.xml", &format), nodesOf<char>("plain.xml", &format));
    // The lone E9 and FC bytes are not valid UTF-8 here, and the 8-bit reader must pass them on
    // without decoding or replacing them.
    EXPECT_EQ(nodesOf<char>("latin1.xml", &format),
              (std::vector<std::string>{"1:a v=caf\xE9", "3:\xFC" "ber", "2:a"}));
}

// Sequences no encoding allows become U+FFFD, with one log line per document.
TEST_F(XmlReaderEncodings, InvalidSequencesBecomeReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    // A sequence that is merely cut short, E6 BC, becomes a single U+FFFD. Each byte of the
    // overlong C0 AF and of the encoded surrogate ED A0 80 is replaced separately, which gives two
    // and three.
    struct Case {
        const char* what;
        // The wide cases hold zero bytes and need their lengths: 2 for the mark plus 12 units of 2
        // make 26, and 4 plus 10 units of 4 make 44.
        std::string bytes;
        std::string wideValue;    // the wide reader's value of v, in UTF-8
        // It equals the input bytes for the UTF-8 cases, which are not decoded for this reader.
        // UTF-16 and UTF-32 sources are decoded for both widths, so there both readers show the
        // replacement.
        std::string narrowValue;  // the 8-bit reader's
    } cases[] = {
        {"UTF-8 lone continuation and bad lead", "<a v=\"x\x80y\xFFz\"/>", "x" + fffd + "y" + fffd + "z", "x\x80y\xFFz"},
        {"UTF-8 overlong and surrogate", "<a v=\"\xC0\xAF|\xED\xA0\x80|\"/>", fffd + fffd + "|" + fffd + fffd + fffd + "|",
         "\xC0\xAF|\xED\xA0\x80|"},
        {"UTF-8 cut sequence", "<a v=\"\xE6\xBC\"/>", fffd, "\xE6\xBC"},
        {"UTF-16LE lone high and low surrogates", std::string("\xFF\xFE<\0a\0 \0v\0=\0'\0\x00\xD8x\0\x00\xDC'\0/\0>\0", 26),
         fffd + "x" + fffd, fffd + "x" + fffd},
        {"UTF-32LE value above U+10FFFF", std::string("\xFF\xFE\0\0<\0\0\0a\0\0\0 \0\0\0v\0\0\0=\0\0\0'\0\0\0\0\0\x11\0'\0\0\0/\0\0\0>\0\0\0", 44),
         fffd, fffd},
    };
    for (const Case& c : cases) {
        for (int width = 0; width < 2; ++width) {
            // A new logger for every case and width keeps the count below to one document.
            kztest::ScopedLogger log;
            std::vector<std::string> nodes;
            if (width == 0) {
                RefPtr<quarra::CXMLReaderImpl<char>> r = readerOver<char>(c.bytes);
                nodes = utf8Nodes(*r);
            } else {
                RefPtr<quarra::CXMLReaderImpl<wchar_t>> r = readerOver<wchar_t>(c.bytes);
                nodes = utf8Nodes(*r);
            }
            const std::string& value = width == 0 ? c.narrowValue : c.wideValue;
            EXPECT_EQ(nodes, (std::vector<std::string>{"1:a v=" + value, "2:a"})) << c.what << " width " << width;
            size_t replaced = 0;
            for (const kztest::RecordingLogger::Line& l : log->lines())
                if (l.text.find("U+FFFD") != std::string::npos) ++replaced;
            // The number of lines does not follow the number of replacements: the overlong case
            // has five U+FFFD in the wide value and still one line. Where the bytes pass
            // unchanged, none may be logged.
            EXPECT_EQ(replaced, value.find(fffd) != std::string::npos ? 1u : 0u) << c.what << " width " << width;
        }
    }
}

} // namespace
