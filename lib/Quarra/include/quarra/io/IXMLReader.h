#pragma once
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

// The kinds of node an XML reader stops on.
enum EXML_NODE {
    EXN_NONE = 0,        // before the first read
    EXN_ELEMENT = 1,     // a start tag, or an empty element
    EXN_ELEMENT_END = 2, // an end tag, or the end made up for an empty element
    EXN_TEXT = 3,
    EXN_COMMENT = 4,
    EXN_CDATA = 5,
    EXN_UNKNOWN = 6      // a processing instruction
};

// Text encodings of XML sources and parsers. ASCII takes bytes as they are (UTF-8 is not
// decoded). ASCII, UTF-8 and the little-endian forms count as little-endian.
enum ETEXT_FORMAT {
    ETF_ASCII = 0,
    ETF_UTF8 = 1,
    ETF_UTF16_BE = 2,
    ETF_UTF16_LE = 3,
    ETF_UTF32_BE = 4,
    ETF_UTF32_LE = 5
};

// A forward-only XML pull reader over text of one character width. It keeps no tree: each
// read moves to the next node, and the strings it hands out stay valid until the next read.
template <class char_type>
class IXMLReaderBase : public IRefCounted {
public:
    // Moves to the next node; false at the end of the text.
    virtual bool read() = 0;
    // Reads until the node is an element; true when one was found.
    virtual bool readToElement() = 0;
    virtual EXML_NODE getNodeType() const = 0;
    virtual int32_t getAttributeCount() const = 0;
    // Null for an index out of range.
    virtual const char_type* getAttributeName(int32_t index) const = 0;
    virtual const char_type* getAttributeValue(int32_t index) const = 0;
    // The value of the first attribute of that name (exact, case-sensitive), or null.
    virtual const char_type* getAttributeValue(const char_type* name) const = 0;
    // The same with the empty string in place of null.
    virtual const char_type* getAttributeValueSafe(const char_type* name) const = 0;
    // The float forms truncated towards zero (and held within the int32 range).
    virtual int32_t getAttributeValueAsInt(const char_type* name) const = 0;
    virtual int32_t getAttributeValueAsInt(int32_t index) const = 0;
    // By name the value is read with the C library's atof; by index with the engine's fast
    // parser, which takes an exponent only after a fraction. 0 when there is no such value.
    virtual float getAttributeValueAsFloat(const char_type* name) const = 0;
    virtual float getAttributeValueAsFloat(int32_t index) const = 0;
    // The element's name for elements and element ends; the content for text, comments and
    // CDATA sections. Both return the same string.
    virtual const char_type* getNodeName() const = 0;
    virtual const char_type* getNodeData() const = 0;
    virtual bool isEmptyElement() const = 0;
    virtual ETEXT_FORMAT getSourceFormat() const = 0;
    virtual ETEXT_FORMAT getParserFormat() const = 0;
};

// The wide reader (32-bit characters) and the 8-bit reader.
using IXMLReader = IXMLReaderBase<wchar_t>;
using IXMLReaderUTF8 = IXMLReaderBase<char>;

} // namespace quarra
