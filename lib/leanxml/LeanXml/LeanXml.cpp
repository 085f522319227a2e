/*
 * Parses XML in place: names, values and comment texts of parsed nodes are pointers into the input
 * buffer, which is cut up with zero bytes, while addChild and addAttribute store their own copies.
 * loadFromFile reads the file and hands its buffer to loadFromMemory, which refuses some encodings
 * and then runs parse; parse calls parseTag for opening tags. The document is itself the root
 * node, so top-level elements become its children. The buffer must be writable and must outlive
 * any use of the tree's texts.
 */
#include "LeanXml/LeanXml.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>

// Programming errors stop the process in every build.
#define LEAN_ASSERT(condition)                                                                     \
    do {                                                                                           \
        if (!(condition)) assertionFailed(#condition, __FILE__, __LINE__);                        \
    } while (0)

namespace lean {

namespace {

[[noreturn]] void assertionFailed(const char* text, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: assertion \"%s\" failed\n", file, line, text);
    std::abort();
}

// Null becomes an owned empty string, so the result can always be released with delete[].
const char* copyText(const char* text) {
    size_t length = text ? std::strlen(text) : 0;
    char* copy = new char[length + 1];
    if (length) std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// True only for valid UTF-8 that holds at least one multi-byte sequence: plain ASCII and
// single-byte texts (which break the rules somewhere) answer false.
bool isMultiByteUtf8(const unsigned char* text, size_t size) {
    bool multiByte = false;
    size_t i = 0;
    while (i < size) {
        unsigned c = text[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        if ((c & 0xE0) == 0xC0)
            extra = 1;
        else if ((c & 0xF0) == 0xE0)
            extra = 2;
        else if ((c & 0xF8) == 0xF0)
            extra = 3;
        else
            return false;
        // i is below size here, so the subtraction cannot wrap. A three-byte lead with one byte
        // after it gives 1 < 2 and is refused before reading past the end.
        if (size - i - 1 < extra) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((text[i + k] & 0xC0) != 0x80) return false;
        i += extra + 1;
        multiByte = true;
    }
    return multiByte;
}

// Reads up to three bytes, so the caller must rule out shorter texts first, as loadFromMemory does
// with its size test.
bool startsWithByteOrderMark(const unsigned char* text) {
    return (text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) || (text[0] == 0xFF && text[1] == 0xFE) ||
           (text[0] == 0xFE && text[1] == 0xFF);
}

// An empty range gives null, which lets callers continue from q + 1 or close + 1 without testing
// for the end.
char* findChar(char* p, char* end, char c) {
    return p < end ? static_cast<char*>(std::memchr(p, c, size_t(end - p))) : nullptr;
}

} // namespace

XmlAttribute::~XmlAttribute() {
    // In-place texts belong to the input buffer; only copies flagged as owned are deleted.
    if (ownsName_) delete[] name_;
    if (ownsValue_) delete[] value_;
}

XmlNode::XmlNode(int type, XmlNode* parent, const char* name, bool ownsName)
    : name_(name), ownsName_(ownsName), type_(type), parent_(parent) {}

XmlNode::~XmlNode() {
    for (XmlAttribute* attribute : attributes_) delete attribute;
    clearChild();
    if (ownsName_) delete[] name_;
    if (ownsValue_) delete[] value_;
}

XmlNode* XmlNode::addChild(const char* name, int type) {
    if (type != XML_ELEMENT && type != XML_COMMENT) return nullptr;
    // The literal used for a null name is marked as not owned, so the destructor leaves it alone.
    XmlNode* child = name ? new XmlNode(type, this, copyText(name), true) : new XmlNode(type, this, "", false);
    children_.push_back(child);
    return child;
}

// Stores the pointer without copying. parse passes null for an element, whose name parseTag sets
// afterwards.
XmlNode* XmlNode::addChildInPlace(char* name, int type) {
    XmlNode* child = new XmlNode(type, this, name, false);
    children_.push_back(child);
    return child;
}

XmlAttribute* XmlNode::addAttribute(const char* name, const char* value) {
    XmlAttribute* attribute = new XmlAttribute(copyText(name), true, copyText(value), true);
    attributes_.push_back(attribute);
    return attribute;
}

void XmlNode::addAttributeInPlace(char* name, char* value) {
    attributes_.push_back(new XmlAttribute(name, false, value, false));
}

// Duplicates are not refused when added, so the first one added wins. A null name matches nothing.
XmlAttribute* XmlNode::findAttribute(const char* name) const {
    for (XmlAttribute* attribute : attributes_) {
        LEAN_ASSERT(attribute != NULL);
        if (name && std::strcmp(attribute->name_, name) == 0) return attribute;
    }
    return nullptr;
}

void XmlNode::clearChild() {
    for (XmlNode* child : children_) {
        LEAN_ASSERT(child != NULL);
        delete child;
    }
    children_.clear();
}

XmlDocument::~XmlDocument() {
    // Runs before the base destructor deletes the nodes, which works because destroying in-place
    // nodes never reads or frees their texts.
    releaseBuffer();
}

void XmlDocument::releaseBuffer() {
    if (ownsBuffer_) delete[] buffer_;
    buffer_ = nullptr;
    size_ = 0;
    ownsBuffer_ = false;
}

bool XmlDocument::loadFromFile(const char* filename) {
    LEAN_ASSERT(filename != NULL);
    std::FILE* file = std::fopen(filename, "rb");
    if (!file) {
        clearChild();
        releaseBuffer();
        return false;
    }
    struct stat info;
    char* buffer = nullptr;
    size_t size = 0;
    // Only a non-empty regular file is read; anything else leaves buffer null and takes the
    // failure path below.
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        size = size_t(info.st_size);
        buffer = new (std::nothrow) char[size];
        if (buffer) size = std::fread(buffer, 1, size, file);
    }
    std::fclose(file);
    if (!buffer) {
        clearChild();
        releaseBuffer();
        return false;
    }
    // Ownership passes even on failure: loadFromMemory either deletes the buffer or stores it, so
    // deleting it here would free it twice.
    bool parsed = loadFromMemory(buffer, size, true);
    if (!parsed) {
        clearChild();
        releaseBuffer();
    }
    return parsed;
}

// With takeOwnership the buffer must come from new[]. Otherwise the caller keeps it alive while
// the tree is in use.
bool XmlDocument::loadFromMemory(char* buffer, size_t size, bool takeOwnership) {
    clearChild();
    releaseBuffer();
    if (!buffer) return false;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer);
    if (size <= 2 || startsWithByteOrderMark(bytes) || isMultiByteUtf8(bytes, size)) {
        if (takeOwnership) delete[] buffer;
        return false;
    }
    if (takeOwnership) {
        buffer_ = buffer;
        size_ = size;
        ownsBuffer_ = true;
    }
    return parse(buffer, size);
}

// Splits the tag into name and attributes, and returns true when it closes itself, so that parse
// does not descend into it.
bool XmlDocument::parseTag(XmlNode* element, char* tag, char* tagEnd) {
    // The ">" sits at tagEnd, so cutting there is safe.
    char* p = tag;
    while (p < tagEnd && *p != ' ' && *p != '/') ++p;
    // Saved before the zero overwrites it, since it tells whether attributes follow: "a/" stops at
    // the slash and returns true, "a" counts as ended by ">" and returns false.
    char stop = p < tagEnd ? *p : '>';
    *p = 0;
    element->name_ = tag;
    if (stop != ' ') return stop == '/';

    char last = stop;
    ++p;
    while (p < tagEnd) {
        while (p < tagEnd && *p == ' ') ++p;
        if (p == tagEnd) break;
        char* name = p;
        while (p < tagEnd && *p != ' ' && *p != '/' && *p != '=') ++p;
        char* nameEnd = p;
        // Remembers what ended the latest name. In <a x="1"/> the second round starts at the
        // slash, finds no further quote and breaks with last at '/', so the element counts as
        // closed.
        last = p < tagEnd ? *p : '>';
        char* open = findChar(p, tagEnd, '"');
        if (!open) open = findChar(p, tagEnd, '\'');
        if (!open) break;
        char* value = open + 1;
        char* close = findChar(value, tagEnd, '"');
        if (!close) close = findChar(value, tagEnd, '\'');
        if (!close) return false;
        last = *close;
        *nameEnd = 0;
        *close = 0;
        element->addAttributeInPlace(name, value);
        p = close + 1;
    }
    return last == '/';
}

// Goes from one "<" to the next. depth counts the open elements and contentStarts holds one entry
// for each, so the two must change together.
bool XmlDocument::parse(char* text, size_t size) {
    XmlNode* currentNode = this;
    int depth = 0;
    // Where the content of each open element starts.
    std::vector<char*> contentStarts;
    char* p = text;
    char* end = text + size;
    while (p < end) {
        char* open = findChar(p, end, '<');
        if (!open) break;
        char* tag = open + 1;
        char* tagEnd;
        if (end - open > 6 && tag[0] == '!' && tag[1] == '-' && tag[2] == '-') {
            char* close = nullptr;
            for (char* q = findChar(tag, end, '-'); q; q = findChar(q + 1, end, '-')) {
                if (end - q >= 3 && q[1] == '-' && q[2] == '>') {
                    close = q;
                    break;
                }
            }
            if (!close) break;
            // In both branches tagEnd ends up on the ">" and p just past it.
            tagEnd = close + 2;
            p = close + 3;
        } else {
            char* close = findChar(tag, end, '>');
            if (!close || close == tag) break;
            tagEnd = close;
            p = close + 1;
        }

        if (tag[0] == '!') {
            // The shortest comment, <!---->, has the five characters "!----" here and yields an
            // empty text. For <!--hi--> the cut falls on the first closing dash, leaving "hi" from
            // tag + 3.
            if (tagEnd - tag < 5) return false;
            tagEnd[-2] = 0;
            currentNode->addChildInPlace(tag + 3, XML_COMMENT);
        } else if (tag[0] == '?') {
            // Processing instructions are skipped.
        } else if (tag[0] == '/') {
            // The closing name is not compared with the element's.
            if (depth == 0) return false;
            // Only an element without children gets a value, ended by overwriting the "<" of its
            // closing tag: <a>hi</a> stores "hi", while <a>hi<b/></a> stores no text for a.
            if (currentNode->type_ == XML_ELEMENT && currentNode->children_.empty()) {
                *open = 0;
                currentNode->value_ = contentStarts.back();
            }
            contentStarts.pop_back();
            --depth;
            currentNode = currentNode->parent_;
        } else {
            XmlNode* element = currentNode->addChildInPlace(nullptr, XML_ELEMENT);
            if (!parseTag(element, tag, tagEnd)) {
                ++depth;
                contentStarts.push_back(p);
                currentNode = element;
            }
        }
        LEAN_ASSERT(depth >= 0);
        LEAN_ASSERT(currentNode != NULL);
    }
    // An element left open fails the parse: <a><b></b> ends with depth 1.
    if (depth != 0) return false;
    LEAN_ASSERT(currentNode == this);
    return true;
}

} // namespace lean
