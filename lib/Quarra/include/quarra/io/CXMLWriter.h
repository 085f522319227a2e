#pragma once
#include "quarra/io/IXMLWriter.h"
#include "quarra/io/IWriteFile.h"

#include <cstdint>

namespace quarra {

// The XML writer over a write file: UTF-32 little-endian, one unit per character. Text and
// attribute values escape &, <, >, the double quote, line feed and carriage return (attribute
// values the tab too); the apostrophe is written as it is. Characters XML cannot hold (most
// controls, surrogates, U+FFFE, U+FFFF, values above U+10FFFF) are written as U+FFFD with a
// log line; "--" in a comment is broken by a space. Every operation does nothing without a
// file.
class CXMLWriter final : public IXMLWriter {
public:
    explicit CXMLWriter(IWriteFile* file) : file_(file) {}

    void writeXMLHeader() override;
    void writeElement(const wchar_t* name, bool empty = false, const wchar_t* attr1Name = nullptr,
                      const wchar_t* attr1Value = nullptr, const wchar_t* attr2Name = nullptr,
                      const wchar_t* attr2Value = nullptr, const wchar_t* attr3Name = nullptr,
                      const wchar_t* attr3Value = nullptr, const wchar_t* attr4Name = nullptr,
                      const wchar_t* attr4Value = nullptr, const wchar_t* attr5Name = nullptr,
                      const wchar_t* attr5Value = nullptr) override;
    void writeElement(const wchar_t* name, bool empty, std::span<const wchar_t* const> names,
                      std::span<const wchar_t* const> values) override;
    void writeXMLComment(const wchar_t* text) override;
    void writeClosingTag(const wchar_t* name) override;
    void writeText(const wchar_t* text) override;
    void writeLineBreak() override;
    bool flush() override;

private:
    RefPtr<IWriteFile> file_;
    // A write came up short or the file failed to flush.
    bool failed_ = false;
    // The number of open elements.
    int32_t depth_ = 0;
    bool textWrittenLast_ = false;
};

} // namespace quarra
