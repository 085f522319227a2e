#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/io/IXMLReader.h"

#include <vector>

namespace quarra {

class IReadFile;

// The XML pull reader in either character width. Construction reads the whole file, detects
// a UTF-16 or UTF-32 byte-order mark (anything else is taken as 8-bit text) and converts the
// text once to the reader's width, narrowing or widening each unit. A file that cannot be read
// gives a reader whose first read is false. Malformed markup never stops the reader: an
// unterminated construct ends at the end of the text.
template <class char_type>
class CXMLReaderImpl final : public IXMLReaderBase<char_type> {
public:
    // The reader does not keep the file.
    explicit CXMLReaderImpl(IReadFile* file);
    ~CXMLReaderImpl() override;

    bool read() override;
    bool readToElement() override;
    EXML_NODE getNodeType() const override { return nodeType_; }
    int32_t getAttributeCount() const override { return int32_t(attributeCount_); }
    const char_type* getAttributeName(int32_t index) const override;
    const char_type* getAttributeValue(int32_t index) const override;
    const char_type* getAttributeValue(const char_type* name) const override;
    const char_type* getAttributeValueSafe(const char_type* name) const override;
    int32_t getAttributeValueAsInt(const char_type* name) const override;
    int32_t getAttributeValueAsInt(int32_t index) const override;
    float getAttributeValueAsFloat(const char_type* name) const override;
    float getAttributeValueAsFloat(int32_t index) const override;
    const char_type* getNodeName() const override { return nodeName_.c_str(); }
    const char_type* getNodeData() const override { return nodeName_.c_str(); }
    bool isEmptyElement() const override { return emptyElement_; }
    ETEXT_FORMAT getSourceFormat() const override { return sourceFormat_; }
    ETEXT_FORMAT getParserFormat() const override { return parserFormat_; }

private:
    using String = std::basic_string<char_type, std::char_traits<char_type>, EngineAllocator<char_type>>;
    struct Attribute {
        String name;
        String value;
    };

    void load(IReadFile* file);
    void parseElement();
    void parseComment();
    void parseCData();
    void addAttribute(const char_type* name, const char_type* nameEnd, const char_type* value,
                      const char_type* valueEnd);
    // Copies [begin, end) into out with the character references replaced in one pass.
    void assignReplaced(String& out, const char_type* begin, const char_type* end) const;
    const Attribute* findAttribute(const char_type* name) const;

    // The converted text: [text_, end_) holds no zero character and *end_ is 0.
    char_type* text_ = nullptr;
    const char_type* end_ = nullptr;
    const char_type* cursor_ = nullptr;

    EXML_NODE nodeType_ = EXN_NONE;
    ETEXT_FORMAT sourceFormat_ = ETF_ASCII;
    ETEXT_FORMAT parserFormat_;
    String nodeName_;
    bool emptyElement_ = false;
    // Records past attributeCount_ are kept for the capacity of their strings.
    std::vector<Attribute, EngineAllocator<Attribute>> attributes_;
    size_t attributeCount_ = 0;
    // Each entry: the replacement character followed by the reference name after the "&".
    std::vector<String, EngineAllocator<String>> references_;
    String empty_;
};

extern template class CXMLReaderImpl<char>;
extern template class CXMLReaderImpl<wchar_t>;

// The wide reader (32-bit characters, parser format UTF-32 little-endian) and the 8-bit
// reader (parser format UTF-8).
using CXMLReader = CXMLReaderImpl<wchar_t>;
using CXMLReaderUTF8 = CXMLReaderImpl<char>;

} // namespace quarra
