// Cut and random documents fed to the XML reader in both widths: every one must end without a
// crash, a hang or a read outside the text (run under the address sanitizer).
#include "quarra/io/CXMLReaderImpl.h"

#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace xmltest;

namespace {

// Builds texts from one sample and from a random generator and passes each to drain, which reads a
// new reader to its end and calls the accessors on the way. drainEncodings rewrites a text as
// UTF-16 and UTF-32 so that the same characters also pass through conversion. Besides the
// sanitizer, two checks can fail: the number of reads, and a name found by index that has no value
// by name.
const std::string kSample =
    "<?xml version=\"1.0\"?>\r\n"
    "<!-- attributes <of> a node -->\n"
    "<attributes>\n"
    "\t<float name=\"Scale\" value=\"0.12345678901234567890e-3\"/>\n"
    "\t<int name='Id' value='-42'/>\n"
    "\t<string name=\"Text\" value=\"a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos; &#10;&#13;&x\"/>\n"
    "\t<![CDATA[raw <data> ]] here]]>\n"
    "\t<node a = \"1\" b='2' >text &amp;&lt; more</node >\n"
    "</attributes>\n";

// Reads to the end, touching every attribute through every accessor.
template <class C>
void drain(const std::string& bytes, const std::string& what) {
    quarra::RefPtr<quarra::CXMLReaderImpl<C>> r = readerOver<C>(bytes);
    // An empty element gives two nodes, so reads are bounded by twice the size. For the 4 bytes of
    // "<a/>" the limit is 10: a stuck reader leaves the loop at 11 and fails the assertion instead
    // of hanging.
    size_t limit = 2 * bytes.size() + 2, reads = 0;
    while (reads <= limit && r->read()) {
        ++reads;
        // Runs from one below the first index to one past the last.
        for (int32_t i = -1; i <= r->getAttributeCount(); ++i) {
            const C* name = r->getAttributeName(i);
            r->getAttributeValue(i);
            r->getAttributeValueAsFloat(i);
            if (name) {
                r->getAttributeValueAsFloat(name);
                r->getAttributeValueAsInt(name);
                EXPECT_NE(r->getAttributeValue(name), nullptr);
            }
        }
        std::char_traits<C>::length(r->getNodeName());
    }
    ASSERT_LE(reads, limit) << what << ": the reader stopped advancing";
}

template <class C>
void drainEncodings(const std::string& text, const std::string& what) {
    drain<C>(text, what);
    std::string utf16le("\xFF\xFE", 2), utf32be("\0\0\xFE\xFF", 4);
    for (unsigned char c : text) {
        utf16le += char(c);
        utf16le += '\0';
        utf32be += std::string(3, '\0');
        utf32be += char(c);
    }
    drain<C>(utf16le, what + " in UTF-16");
    drain<C>(utf32be, what + " in UTF-32");
}

TEST(XmlReaderFuzz, EveryPrefixOfASampleEndsCleanly) {
    for (size_t n = 0; n <= kSample.size(); ++n) {
        std::string prefix = kSample.substr(0, n);
        drainEncodings<char>(prefix, "prefix " + std::to_string(n));
        drainEncodings<wchar_t>(prefix, "prefix " + std::to_string(n));
    }
    // Prefixes of the wide encodings themselves, cut inside a unit.
    std::string utf32le("\xFF\xFE\0\0", 4);
    for (char c : kSample) utf32le += std::string(1, c) + std::string(3, '\0');
    // Steps of 3 against 4-byte units reach every cut position: 3, 6, 9 and 12 bytes leave
    // remainders of 3, 2, 1 and 0.
    for (size_t n = 0; n <= utf32le.size(); n += 3) {
        drain<char>(utf32le.substr(0, n), "UTF-32 prefix " + std::to_string(n));
        drain<wchar_t>(utf32le.substr(0, n), "UTF-32 prefix " + std::to_string(n));
    }
}

TEST(XmlReaderFuzz, RandomBytesEndCleanly) {
    std::mt19937 rng(20240611);
    const std::string markup = "<>/!?[]-=\"'& \t\r\nabc;#10CDAT.e";
    for (int round = 0; round < 3000; ++round) {
        std::string text(rng() % 96, '\0');
        bool anyByte = round % 4 == 0;
        for (char& c : text) c = anyByte ? char(rng()) : markup[rng() % markup.size()];
        // Round 21 puts this mark before markup characters; round 12 puts the UTF-32 mark before
        // arbitrary bytes.
        if (round % 10 == 1) text = std::string("\xFF\xFE", 2) + text;
        if (round % 10 == 2) text = std::string("\0\0\xFE\xFF", 4) + text;
        drain<char>(text, "round " + std::to_string(round));
        drain<wchar_t>(text, "round " + std::to_string(round));
    }
}

} // namespace
