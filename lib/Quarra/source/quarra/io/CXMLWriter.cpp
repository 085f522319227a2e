#include "quarra/io/CXMLWriter.h"

#include "quarra/core/Log.h"

#include <cstring>

namespace quarra {

namespace {

// Whether XML can hold the character at all (also as a reference): tab, line feed, carriage
// return and the ranges from space up without surrogates, U+FFFE and U+FFFF.
inline bool isXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Collects the units of one operation and hands them to the file in few writes.
class Output {
public:
    Output(IWriteFile* file, bool& failed) : file_(file), failed_(failed) {}
    ~Output() {
        flush();
        if (replaced_)
            printLogf(ELL_WARNING, "XML writer: %s: character U+%04X cannot be written in XML; U+FFFD written instead",
                      file_->getFileName(), unsigned(replaced_));
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void put(uint32_t c) {
        if (used_ + 4 > sizeof buffer_) flush();
        // Little-endian whatever the platform: the files are UTF-32LE.
        buffer_[used_++] = uint8_t(c);
        buffer_[used_++] = uint8_t(c >> 8);
        buffer_[used_++] = uint8_t(c >> 16);
        buffer_[used_++] = uint8_t(c >> 24);
    }
    // A character of the caller's: one that XML cannot hold becomes U+FFFD.
    void putChar(uint32_t c) {
        if (!isXmlChar(c)) {
            if (!replaced_) replaced_ = c ? c : 0xFFFFFFFFu;
            c = 0xFFFD;
        }
        put(c);
    }
    void put(const wchar_t* text) {
        for (; *text; ++text) putChar(uint32_t(*text));
    }
    void putAscii(const char* text) {
        for (; *text; ++text) put(uint32_t(uint8_t(*text)));
    }
    void tabs(int32_t count) {
        for (int32_t i = 0; i < count; ++i) put('\t');
    }
    // In attribute values a tab is a reference too: other parsers read a raw one as a space.
    void escaped(const wchar_t* text, bool attribute = false) {
        for (; *text; ++text) {
            switch (*text) {
            case L'&': putAscii("&amp;"); break;
            case L'<': putAscii("&lt;"); break;
            case L'>': putAscii("&gt;"); break;
            case L'"': putAscii("&quot;"); break;
            case L'\n': putAscii("&#10;"); break;
            case L'\r': putAscii("&#13;"); break;
            case L'\t':
                if (attribute) putAscii("&#9;");
                else put('\t');
                break;
            default: putChar(uint32_t(*text)); break;
            }
        }
    }
    // Comment text: escaped, with "--" broken by a space (XML allows no "--" inside a comment)
    // and a space after a final "-", which would otherwise meet the closing "-->".
    void comment(const wchar_t* text) {
        wchar_t previous = 0;
        for (const wchar_t* p = text; *p; ++p) {
            if (*p == L'-' && previous == L'-') put(' ');
            wchar_t one[2] = {*p, 0};
            escaped(one);
            previous = *p;
        }
        if (previous == L'-') put(' ');
    }
    void attribute(const wchar_t* name, const wchar_t* value) {
        if (!name || !value) return;
        put(' ');
        put(name);
        putAscii("=\"");
        escaped(value, true);
        put('"');
    }
    void flush() {
        if (used_ && file_->write(buffer_, uint32_t(used_)) != int32_t(used_)) failed_ = true;
        used_ = 0;
    }

private:
    IWriteFile* file_;
    bool& failed_;
    // The first character that had to be replaced (U+0000 shows as 0xFFFFFFFF), or 0.
    uint32_t replaced_ = 0;
    uint8_t buffer_[1024];
    size_t used_ = 0;
};

} // namespace

void CXMLWriter::writeXMLHeader() {
    if (!file_) return;
    Output out(file_.get(), failed_);
    out.put(0xFEFF);
    out.putAscii("<?xml version=\"1.0\"?>");
    out.put('\r');
    textWrittenLast_ = false;
}

void CXMLWriter::writeElement(const wchar_t* name, bool empty, const wchar_t* attr1Name,
                              const wchar_t* attr1Value, const wchar_t* attr2Name,
                              const wchar_t* attr2Value, const wchar_t* attr3Name,
                              const wchar_t* attr3Value, const wchar_t* attr4Name,
                              const wchar_t* attr4Value, const wchar_t* attr5Name,
                              const wchar_t* attr5Value) {
    const wchar_t* const names[] = {attr1Name, attr2Name, attr3Name, attr4Name, attr5Name};
    const wchar_t* const values[] = {attr1Value, attr2Value, attr3Value, attr4Value, attr5Value};
    writeElement(name, empty, names, values);
}

void CXMLWriter::writeElement(const wchar_t* name, bool empty, std::span<const wchar_t* const> names,
                              std::span<const wchar_t* const> values) {
    if (!file_ || !name) return;
    Output out(file_.get(), failed_);
    out.tabs(depth_);
    out.put('<');
    out.put(name);
    size_t pairs = names.size() < values.size() ? names.size() : values.size();
    for (size_t i = 0; i < pairs; ++i) out.attribute(names[i], values[i]);
    if (empty) {
        out.putAscii(" />");
    } else {
        out.put('>');
        ++depth_;
    }
    textWrittenLast_ = false;
}

void CXMLWriter::writeXMLComment(const wchar_t* text) {
    if (!file_ || !text) return;
    Output out(file_.get(), failed_);
    out.putAscii("<!--");
    out.comment(text);
    out.putAscii("-->");
}

void CXMLWriter::writeClosingTag(const wchar_t* name) {
    if (!file_ || !name) return;
    {
        Output out(file_.get(), failed_);
        --depth_;
        if (depth_ > 0 && !textWrittenLast_) out.tabs(depth_);
        out.putAscii("</");
        out.put(name);
        out.put('>');
    }
    if (!file_->flush()) failed_ = true;
    textWrittenLast_ = false;
}

void CXMLWriter::writeText(const wchar_t* text) {
    if (!file_ || !text) return;
    Output out(file_.get(), failed_);
    out.escaped(text);
    textWrittenLast_ = true;
}

void CXMLWriter::writeLineBreak() {
    if (!file_) return;
    Output out(file_.get(), failed_);
    out.put('\r');
}

bool CXMLWriter::flush() {
    if (!file_) return false;
    if (!file_->flush()) failed_ = true;
    return !failed_;
}

} // namespace quarra
