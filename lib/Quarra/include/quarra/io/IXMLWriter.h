#pragma once
#include "quarra/core/IRefCounted.h"

#include <span>

namespace quarra {

// Writes XML text in 32-bit characters. Elements are indented with one tab per open element;
// line breaks are written only when asked for.
class IXMLWriter : public IRefCounted {
public:
    // The byte-order mark, the XML declaration and a line break.
    virtual void writeXMLHeader() = 0;
    // A start tag (or an empty element's tag) with up to five attributes; pairs with a null
    // name or value are left out. Nothing for a null name.
    virtual void writeElement(const wchar_t* name, bool empty = false, const wchar_t* attr1Name = nullptr,
                              const wchar_t* attr1Value = nullptr, const wchar_t* attr2Name = nullptr,
                              const wchar_t* attr2Value = nullptr, const wchar_t* attr3Name = nullptr,
                              const wchar_t* attr3Value = nullptr, const wchar_t* attr4Name = nullptr,
                              const wchar_t* attr4Value = nullptr, const wchar_t* attr5Name = nullptr,
                              const wchar_t* attr5Value = nullptr) = 0;
    // The same with the attributes in two parallel lists; the shorter list bounds the pairs.
    virtual void writeElement(const wchar_t* name, bool empty, std::span<const wchar_t* const> names,
                              std::span<const wchar_t* const> values) = 0;
    virtual void writeXMLComment(const wchar_t* text) = 0;
    virtual void writeClosingTag(const wchar_t* name) = 0;
    virtual void writeText(const wchar_t* text) = 0;
    // One carriage return, no line feed.
    virtual void writeLineBreak() = 0;
    // Pushes everything written to the file's storage: false when some of it did not land
    // (the file logs the failure).
    virtual bool flush() = 0;
};

} // namespace quarra
