#pragma once
// Helpers shared by the XML reader and writer tests: readers over in-memory bytes in either
// width, and a one-line description of each node a reader stops on.
#include "quarra/io/CXMLReaderImpl.h"
#include "quarra/io/IReadFile.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace xmltest {

template <class C>
std::basic_string<C> widen(std::string_view text) {
    std::basic_string<C> out;
    for (unsigned char c : text) out.push_back(C(c));
    return out;
}

// Each character as one byte (the tests keep to characters below 256), "(null)" for null.
template <class C>
std::string narrow(const C* text) {
    if (!text) return "(null)";
    std::string out;
    for (; *text; ++text) out.push_back(char(*text));
    return out;
}

// A memory read file over a private copy of the bytes, sized exactly, so that a reader that
// strays past them is caught by the address sanitizer.
inline quarra::RefPtr<quarra::IReadFile> memoryFile(std::string_view bytes, const char* name = "test.xml") {
    uint8_t* copy = new uint8_t[bytes.size() ? bytes.size() : 1];
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    return quarra::createMemoryReadFile(copy, int32_t(bytes.size()), name, true);
}

template <class C>
quarra::RefPtr<quarra::CXMLReaderImpl<C>> readerOver(std::string_view bytes) {
    quarra::RefPtr<quarra::IReadFile> file = memoryFile(bytes);
    return quarra::RefPtr<quarra::CXMLReaderImpl<C>>(new quarra::CXMLReaderImpl<C>(file.get()));
}

// The current node: "E:name{a=1,b=2}/" for an (empty) element, "/:name" for an end,
// "T:", "C:", "D:", "U:" and the data for text, comments, CDATA and unknown nodes.
template <class C>
std::string describe(const quarra::IXMLReaderBase<C>& r) {
    std::string out;
    switch (r.getNodeType()) {
    case quarra::EXN_ELEMENT: {
        out = "E:" + narrow(r.getNodeName());
        if (r.getAttributeCount() > 0) {
            out += "{";
            for (int32_t i = 0; i < r.getAttributeCount(); ++i) {
                if (i) out += ",";
                out += narrow(r.getAttributeName(i)) + "=" + narrow(r.getAttributeValue(i));
            }
            out += "}";
        }
        if (r.isEmptyElement()) out += "/";
        return out;
    }
    case quarra::EXN_ELEMENT_END: return "/:" + narrow(r.getNodeName());
    case quarra::EXN_TEXT: return "T:" + narrow(r.getNodeData());
    case quarra::EXN_COMMENT: return "C:" + narrow(r.getNodeData());
    case quarra::EXN_CDATA: return "D:" + narrow(r.getNodeData());
    case quarra::EXN_UNKNOWN: return "U:" + narrow(r.getNodeData());
    case quarra::EXN_NONE: break;
    }
    return "?";
}

// Every node up to the end, with a bound on the reads so that a reader that stops advancing
// fails instead of hanging. Each node but an empty element's end consumes a character.
template <class C>
std::vector<std::string> readAll(quarra::IXMLReaderBase<C>& r, size_t textLength, bool* bounded = nullptr) {
    std::vector<std::string> nodes;
    size_t limit = 2 * textLength + 2;
    while (nodes.size() <= limit && r.read()) nodes.push_back(describe(r));
    if (bounded) *bounded = nodes.size() <= limit;
    return nodes;
}

} // namespace xmltest
