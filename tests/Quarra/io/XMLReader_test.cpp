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

template <class C>
class XmlReaderTest : public ::testing::Test {};
using Widths = ::testing::Types<char, wchar_t>;
TYPED_TEST_SUITE(XmlReaderTest, Widths);

struct NodeCase {
    const char* what;
    std::string_view text;
    std::vector<std::string> nodes;
};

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
        EXPECT_EQ(r->getNodeType(), quarra::EXN_NONE);
        EXPECT_EQ(readAll(*r, c.text.size()), c.nodes) << c.what;
        EXPECT_FALSE(r->read()) << c.what << ": the end stays the end";
    }
}

TYPED_TEST(XmlReaderTest, FormatsAndNodeData) {
    RefPtr<quarra::CXMLReaderImpl<TypeParam>> r = readerOver<TypeParam>("<a/>");
    EXPECT_EQ(r->getSourceFormat(), quarra::ETF_ASCII);
    EXPECT_EQ(r->getParserFormat(), sizeof(TypeParam) == 1 ? quarra::ETF_UTF8 : quarra::ETF_UTF32_LE);
    ASSERT_TRUE(r->read());
    EXPECT_EQ(r->getNodeName(), r->getNodeData()) << "name and data are one string";
    ASSERT_TRUE(r->read());
    EXPECT_EQ(r->getNodeType(), quarra::EXN_ELEMENT_END);
    EXPECT_FALSE(r->isEmptyElement());
    EXPECT_EQ(r->getAttributeCount(), 0);
}

TYPED_TEST(XmlReaderTest, ReadToElementSkipsOtherNodes) {
    RefPtr<quarra::CXMLReaderImpl<TypeParam>> r =
        readerOver<TypeParam>("<?pi?><!--c-->text<![CDATA[d]]><a k='v'/>tail");
    ASSERT_TRUE(r->readToElement());
    EXPECT_EQ(describe(*r), "E:a{k=v}/");
    EXPECT_FALSE(r->readToElement()) << "only the element's end is left";
}

TYPED_TEST(XmlReaderTest, AttributeLookups) {
    using C = TypeParam;
    RefPtr<quarra::CXMLReaderImpl<C>> r = readerOver<C>(
        "<a n='1' N='2' n='3' e='1e5' f='1.5e0x' g='-2.25' h='0.12345678901234567890' i='+1.5' "
        "j='1.5e-2' k='1.25e2' l='-7.9' m='1e30' o='3.' p='abc'/>");
    ASSERT_TRUE(r->read());
    auto name = [](const char* s) { return widen<C>(s); };
    auto value = [&](const char* n) { return narrow(r->getAttributeValue(name(n).c_str())); };
    auto index = [&](const char* n) {
        for (int32_t i = 0; i < r->getAttributeCount(); ++i)
            if (narrow(r->getAttributeName(i)) == n) return i;
        return -1;
    };

    EXPECT_EQ(value("n"), "1") << "the first match wins";
    EXPECT_EQ(value("N"), "2") << "names compare case-sensitively";
    EXPECT_EQ(value("x"), "(null)");
    EXPECT_EQ(r->getAttributeValue(static_cast<const C*>(nullptr)), nullptr);
    EXPECT_EQ(narrow(r->getAttributeValueSafe(name("x").c_str())), "");
    EXPECT_EQ(narrow(r->getAttributeValueSafe(name("e").c_str())), "1e5");

    const int32_t count = r->getAttributeCount();
    EXPECT_EQ(count, 14);
    for (int32_t bad : {-1, count, count + 1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(r->getAttributeName(bad), nullptr) << bad;
        EXPECT_EQ(r->getAttributeValue(bad), nullptr) << bad;
        EXPECT_EQ(r->getAttributeValueAsFloat(bad), 0.0f) << bad;
        EXPECT_EQ(r->getAttributeValueAsInt(bad), 0) << bad;
    }

    // The fast parser by index; atof by name.
    struct Number {
        const char* name;
        float byIndex;
        float byName;
    } numbers[] = {
        {"e", 1.0f, 100000.0f},  {"f", 1.5f, 1.5f},       {"g", -2.25f, -2.25f}, {"h", 0.12345679f, 0.12345679f},
        {"i", 0.0f, 1.5f},       {"j", 0.015f, 0.015f},   {"k", 125.0f, 125.0f}, {"l", -7.9f, -7.9f},
        {"o", 3.0f, 3.0f},       {"p", 0.0f, 0.0f},
    };
    for (const Number& n : numbers) {
        int32_t i = index(n.name);
        ASSERT_GE(i, 0) << n.name;
        EXPECT_FLOAT_EQ(r->getAttributeValueAsFloat(i), n.byIndex) << n.name << " by index";
        EXPECT_FLOAT_EQ(r->getAttributeValueAsFloat(name(n.name).c_str()), n.byName) << n.name << " by name";
        EXPECT_EQ(r->getAttributeValueAsInt(i), int32_t(n.byIndex)) << n.name << " by index";
        EXPECT_EQ(r->getAttributeValueAsInt(name(n.name).c_str()), int32_t(n.byName)) << n.name << " by name";
    }
    EXPECT_EQ(r->getAttributeValueAsFloat(name("missing").c_str()), 0.0f);
    EXPECT_EQ(r->getAttributeValueAsInt(name("missing").c_str()), 0);
    EXPECT_EQ(r->getAttributeValueAsInt(name("m").c_str()), INT32_MAX) << "held within the int32 range";
    EXPECT_EQ(r->getAttributeValueAsInt(index("m")), 1) << "no exponent without a fraction";

    ASSERT_TRUE(r->read());
    EXPECT_EQ(r->getNodeType(), quarra::EXN_ELEMENT_END);
    EXPECT_EQ(r->getAttributeCount(), 0) << "an empty element's end has no attributes";
    EXPECT_EQ(value("n"), "(null)");
}

TYPED_TEST(XmlReaderTest, ExtremeNumbersStayFinite) {
    using C = TypeParam;
    std::string many(400, '9');
    RefPtr<quarra::CXMLReaderImpl<C>> r = readerOver<C>("<a a='" + many + "' b='0." + many + "' c='1.0e999999999999' d='-1.0e-99999999' e='1.5e-'/>");
    ASSERT_TRUE(r->read());
    EXPECT_EQ(r->getAttributeValueAsInt(0), INT32_MAX);
    EXPECT_FLOAT_EQ(r->getAttributeValueAsFloat(1), 1.0f);
    EXPECT_TRUE(std::isinf(r->getAttributeValueAsFloat(2)));
    EXPECT_EQ(r->getAttributeValueAsInt(2), INT32_MAX);
    EXPECT_EQ(r->getAttributeValueAsFloat(3), 0.0f);
    EXPECT_FLOAT_EQ(r->getAttributeValueAsFloat(4), 1.5f);
}

// A read file that claims content it cannot deliver.
class FailingReadFile final : public quarra::IReadFile {
public:
    int32_t read(void*, uint32_t) override { return 0; }
    bool readAsync(void*, uint32_t, AsyncCallback, void*) override { return false; }
    bool readAsyncAt(void*, uint32_t, int32_t, AsyncCallback, void*) override { return false; }
    bool seek(int32_t, bool) override { return false; }
    RefPtr<quarra::IReadFile> clone(bool) const override { return nullptr; }
    int32_t getSize() const override { return 100; }
    int32_t getPos() const override { return 0; }
    const char* getFileName() const override { return "broken.xml"; }
    void setFileName(const char*) override {}
    const char* getFullPath() const override { return "broken.xml"; }
    const void* getMemory(int32_t*) const override { return nullptr; }
    bool isMemoryFile() const override { return false; }
};

TYPED_TEST(XmlReaderTest, UnreadableFilesGiveNoNodes) {
    using Reader = quarra::CXMLReaderImpl<TypeParam>;
    RefPtr<Reader> none(new Reader(nullptr));
    EXPECT_FALSE(none->read());
    EXPECT_FALSE(none->readToElement());
    EXPECT_EQ(none->getNodeType(), quarra::EXN_NONE);
    EXPECT_EQ(narrow(none->getNodeName()), "");

    kztest::ScopedLogger log;
    RefPtr<quarra::IReadFile> broken(new FailingReadFile);
    RefPtr<Reader> failed(new Reader(broken.get()));
    EXPECT_FALSE(failed->read());
    EXPECT_TRUE(log->contains("broken.xml", quarra::ELL_ERROR));

    RefPtr<Reader> empty = readerOver<TypeParam>("");
    EXPECT_FALSE(empty->read());
}

TYPED_TEST(XmlReaderTest, ShortFilesAreEightBit) {
    for (std::string_view text : {std::string_view("\xFF"), std::string_view("\xFE"), std::string_view("<")}) {
        RefPtr<quarra::CXMLReaderImpl<TypeParam>> r = readerOver<TypeParam>(text);
        EXPECT_EQ(r->getSourceFormat(), quarra::ETF_ASCII);
    }
    // A byte-order mark with nothing after it is an empty text.
    for (std::string_view text : {std::string_view("\xFF\xFE", 2), std::string_view("\xFE\xFF", 2),
                                  std::string_view("\xFF\xFE\0\0", 4), std::string_view("\0\0\xFE\xFF", 4)}) {
        RefPtr<quarra::CXMLReaderImpl<TypeParam>> r = readerOver<TypeParam>(text);
        EXPECT_NE(r->getSourceFormat(), quarra::ETF_ASCII);
        EXPECT_FALSE(r->read());
    }
}

TYPED_TEST(XmlReaderTest, TextEndsAtItsFirstZero) {
    RefPtr<quarra::CXMLReaderImpl<TypeParam>> r = readerOver<TypeParam>(std::string_view("<a/>\0<b/>", 9));
    EXPECT_EQ(readAll(*r, 9), (std::vector<std::string>{"E:a/", "/:a"}));
}

// The same document in 8-bit Latin-1 and in the four wide encodings, each with its byte-order
// mark, all written by iconv.
class XmlReaderEncodings : public ::testing::Test {
protected:
    static constexpr const char* kDocument =
        "<?xml version=\"1.0\"?>\n"
        "<root name=\"caf\xC3\xA9\" q='&quot;x&quot;'>\n"
        "  <item id=\"1\" w=\"0.5\">\xC3\xBC" "ber &amp; \xC3\xA0 la</item>\r\n"
        "  <!-- d\xC3\xA9j\xC3\xA0 -->\n"
        "  <![CDATA[<raw> \xC3\xBF]]>\n"
        "  <empty/>\n"
        "</root>\n";

    void SetUp() override {
        ASSERT_TRUE(kztest::writeFile(dir_.file("src.xml"), kDocument));
        ASSERT_TRUE(kztest::writeFile(dir_.file("bom.xml"), std::string("\xEF\xBB\xBF") + kDocument));
        ASSERT_EQ(convert("src.xml", "LATIN1", "latin1.xml"), 0);
    }

    int convert(const std::string& from, const std::string& encoding, const std::string& to) {
        return kztest::run("iconv -f UTF-8 -t " + encoding + " " + kztest::shellQuote(dir_.file(from)) + " > " +
                           kztest::shellQuote(dir_.file(to)));
    }

    template <class C>
    std::vector<std::string> nodesOf(const std::string& name, quarra::ETEXT_FORMAT* format) {
        RefPtr<quarra::IReadFile> file = quarra::createReadFile(dir_.file(name).c_str());
        EXPECT_TRUE(file) << name;
        RefPtr<quarra::CXMLReaderImpl<C>> r(new quarra::CXMLReaderImpl<C>(file.get()));
        *format = r->getSourceFormat();
        return readAll(*r, 1000);
    }

    kztest::TempDir dir_;
};

TEST_F(XmlReaderEncodings, WideSourcesReadLikeTheEightBitFile) {
    quarra::ETEXT_FORMAT format;
    const std::vector<std::string> narrowNodes = nodesOf<char>("latin1.xml", &format);
    EXPECT_EQ(format, quarra::ETF_ASCII);
    ASSERT_EQ(narrowNodes.size(), 14u);
    EXPECT_EQ(narrowNodes[1], "E:root{name=caf\xE9,q=\"x\"}");
    EXPECT_EQ(narrowNodes[4], "T:\xFC" "ber & \xE0 la");
    EXPECT_EQ(nodesOf<wchar_t>("latin1.xml", &format), narrowNodes) << "8-bit text widens byte for byte";

    struct Encoding {
        const char* name;
        quarra::ETEXT_FORMAT format;
        std::string mark;
    } encodings[] = {
        {"UTF-16LE", quarra::ETF_UTF16_LE, std::string("\xFF\xFE", 2)},
        {"UTF-16BE", quarra::ETF_UTF16_BE, std::string("\xFE\xFF", 2)},
        {"UTF-32LE", quarra::ETF_UTF32_LE, std::string("\xFF\xFE\0\0", 4)},
        {"UTF-32BE", quarra::ETF_UTF32_BE, std::string("\0\0\xFE\xFF", 4)},
    };
    for (const Encoding& e : encodings) {
        std::string file = std::string(e.name) + ".xml";
        ASSERT_EQ(convert("bom.xml", e.name, file), 0) << e.name;
        std::vector<uint8_t> bytes = kztest::readFile(dir_.file(file));
        ASSERT_GE(bytes.size(), e.mark.size());
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + long(e.mark.size())), e.mark) << e.name;

        EXPECT_EQ(nodesOf<char>(file, &format), narrowNodes) << e.name;
        EXPECT_EQ(format, e.format) << e.name;
        EXPECT_EQ(nodesOf<wchar_t>(file, &format), narrowNodes) << e.name;
        EXPECT_EQ(format, e.format) << e.name;

        // A trailing partial unit is dropped: a "<" cut in half must not become a node.
        std::string whole(bytes.begin(), bytes.end());
        size_t unit = e.mark.size();
        for (size_t extra = 1; extra < unit; ++extra) {
            std::string cut = whole + std::string(extra, '<');
            RefPtr<quarra::CXMLReaderImpl<char>> r8 = readerOver<char>(cut);
            EXPECT_EQ(readAll(*r8, cut.size()), narrowNodes) << e.name << " + " << extra;
            RefPtr<quarra::CXMLReaderImpl<wchar_t>> r32 = readerOver<wchar_t>(cut);
            EXPECT_EQ(readAll(*r32, cut.size()), narrowNodes) << e.name << " + " << extra;
        }
    }
}

TEST_F(XmlReaderEncodings, WideReaderKeepsCharactersBeyondEightBits) {
    ASSERT_TRUE(kztest::writeFile(dir_.file("wide.xml"), "\xEF\xBB\xBF<a v=\"\xC5\x81\xF0\x9F\x98\x80\"/>"));
    ASSERT_EQ(convert("wide.xml", "UTF-32BE", "wide32.xml"), 0);
    RefPtr<quarra::IReadFile> file = quarra::createReadFile(dir_.file("wide32.xml").c_str());
    ASSERT_TRUE(file);
    RefPtr<quarra::IXMLReader> held(new quarra::CXMLReader(file.get()));
    ASSERT_TRUE(held->read());
    EXPECT_EQ(std::wstring(held->getAttributeValue(L"v")), std::wstring(L"\x0141\x1F600"));
}

} // namespace
