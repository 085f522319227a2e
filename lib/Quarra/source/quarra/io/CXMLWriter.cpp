#include "quarra/io/CXMLWriter.h"

#include <cstring>

namespace quarra {

namespace {

// Collects the units of one operation and hands them to the file in few writes.
class Output {
public:
    explicit Output(IWriteFile* file) : file_(file) {}
    ~Output() { flush(); }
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
    void put(const wchar_t* text) {
        for (; *text; ++text) put(uint32_t(*text));
    }
    void putAscii(const char* text) {
        for (; *text; ++text) put(uint32_t(uint8_t(*text)));
    }
    void tabs(int32_t count) {
        for (int32_t i = 0; i < count; ++i) put('\t');
    }
    void escaped(const wchar_t* text) {
        for (; *text; ++text) {
            switch (*text) {
            case L'&': putAscii("&amp;"); break;
            case L'<': putAscii("&lt;"); break;
            case L'>': putAscii("&gt;"); break;
            case L'"': putAscii("&quot;"); break;
            case L'\n': putAscii("&#10;"); break;
            case L'\r': putAscii("&#13;"); break;
            default: put(uint32_t(*text)); break;
            }
        }
    }
    void attribute(const wchar_t* name, const wchar_t* value) {
        if (!name || !value) return;
        put(' ');
        put(name);
        putAscii("=\"");
        escaped(value);
        put('"');
    }
    void flush() {
        if (used_) file_->write(buffer_, uint32_t(used_));
        used_ = 0;
    }

private:
    IWriteFile* file_;
    uint8_t buffer_[1024];
    size_t used_ = 0;
};

} // namespace

void CXMLWriter::writeXMLHeader() {
    if (!file_) return;
    Output out(file_.get());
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
    Output out(file_.get());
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
    Output out(file_.get());
    out.putAscii("<!--");
    out.escaped(text);
    out.putAscii("-->");
}

void CXMLWriter::writeClosingTag(const wchar_t* name) {
    if (!file_ || !name) return;
    {
        Output out(file_.get());
        --depth_;
        if (depth_ > 0 && !textWrittenLast_) out.tabs(depth_);
        out.putAscii("</");
        out.put(name);
        out.put('>');
    }
    file_->flush();
    textWrittenLast_ = false;
}

void CXMLWriter::writeText(const wchar_t* text) {
    if (!file_ || !text) return;
    Output out(file_.get());
    out.escaped(text);
    textWrittenLast_ = true;
}

void CXMLWriter::writeLineBreak() {
    if (!file_) return;
    Output out(file_.get());
    out.put('\r');
}

} // namespace quarra
