// Cut and random documents fed to the in-place parser: each load ends with an answer, never a
// crash or a read outside the buffer (run under the address sanitizer).
#include "LeanXml/LeanXml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

const std::string kSample =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<!-- event definitions -->\n"
    "<events version='3'>\n"
    "  <event name=\"start\" id='1' mixed=\"a'b\"/>\n"
    "  <event name=\"caf\xE9\">value</event>\n"
    "  <group><!----><item k=\"v\" /></group>\n"
    "</events>\n";

// Copies the bytes into a buffer of exactly their size and lets the document own it.
bool load(lean::XmlDocument& doc, const std::string& bytes) {
    char* copy = new char[bytes.size() ? bytes.size() : 1];
    std::memcpy(copy, bytes.data(), bytes.size());
    return doc.loadFromMemory(copy, bytes.size(), true);
}

size_t countNodes(const lean::XmlNode& node) {
    size_t n = 1;
    for (const lean::XmlNode* child : node.getChildren()) n += countNodes(*child);
    return n;
}

TEST(LeanXmlFuzz, EveryPrefixOfASampleEndsCleanly) {
    lean::XmlDocument doc;
    ASSERT_TRUE(load(doc, kSample));
    EXPECT_EQ(countNodes(doc), 8u);
    const size_t opened = kSample.find("<events") + 20, closed = kSample.find("</events>") + 9;
    for (size_t n = 0; n <= kSample.size(); ++n) {
        lean::XmlDocument fresh;
        bool ok = load(fresh, kSample.substr(0, n));
        countNodes(fresh);
        // Reusing one document across loads must release what came before.
        load(doc, kSample.substr(0, n));
        if (n >= opened && n < closed) {
            EXPECT_FALSE(ok) << "prefix " << n << " leaves an element open";
        } else if (n >= closed) {
            EXPECT_TRUE(ok) << "prefix " << n;
        }
    }
}

TEST(LeanXmlFuzz, RandomBytesEndCleanly) {
    std::mt19937 rng(7);
    const std::string markup = "<>/!?-=\"' \nab";
    lean::XmlDocument doc;
    for (int round = 0; round < 5000; ++round) {
        std::string text(rng() % 80, '\0');
        bool anyByte = round % 4 == 0;
        for (char& c : text) c = anyByte ? char(rng()) : markup[rng() % markup.size()];
        load(doc, text);
        countNodes(doc);
        for (const lean::XmlNode* child : doc.getChildren()) child->findAttribute("a");
    }
}

} // namespace
