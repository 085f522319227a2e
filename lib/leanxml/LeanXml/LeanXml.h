#pragma once
// A very small XML reader: a whole document in memory becomes a tree of nodes by cutting the
// text in place. Names, values and attribute texts are zero-terminated inside the document's
// own buffer, so parsing allocates only the node and attribute records. It knows elements,
// attributes in double or single quotes, comments, self-closing tags and processing
// instructions (skipped); it does not check closing tag names, decode entities or convert
// encodings, and it refuses documents with a byte-order mark or in multi-byte UTF-8.
#include <cstddef>
#include <vector>

namespace lean {

enum XmlNodeType { XML_DOCUMENT = 0, XML_ELEMENT = 1, XML_COMMENT = 2 };

class XmlAttribute {
public:
    const char* getName() const { return name_; }
    const char* getValue() const { return value_; }

private:
    friend class XmlNode;
    XmlAttribute(const char* name, bool ownsName, const char* value, bool ownsValue)
        : name_(name), value_(value), ownsName_(ownsName), ownsValue_(ownsValue) {}
    ~XmlAttribute();
    XmlAttribute(const XmlAttribute&) = delete;
    XmlAttribute& operator=(const XmlAttribute&) = delete;

    const char* name_;
    const char* value_;
    bool ownsName_;
    bool ownsValue_;
};

class XmlNode {
public:
    virtual ~XmlNode();
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    // A new child of type XML_ELEMENT or XML_COMMENT (null for any other type) named with a
    // copy of name (the empty text for null), appended to the children.
    XmlNode* addChild(const char* name, int type);
    // A new attribute holding copies of the texts (empty texts for null), appended.
    XmlAttribute* addAttribute(const char* name, const char* value);
    // The first attribute of that name (byte-wise comparison), or null.
    XmlAttribute* findAttribute(const char* name) const;
    // Destroys every child.
    void clearChild();

    const char* getName() const { return name_; }
    // For an element without children, the text between its tags; null when it has none.
    const char* getValue() const { return value_; }
    int getType() const { return type_; }
    XmlNode* getParent() const { return parent_; }
    const std::vector<XmlNode*>& getChildren() const { return children_; }
    const std::vector<XmlAttribute*>& getAttributes() const { return attributes_; }

protected:
    explicit XmlNode(int type) : type_(type) {}

private:
    friend class XmlDocument;
    XmlNode(int type, XmlNode* parent, const char* name, bool ownsName);
    // Children and attributes that point into the document buffer.
    XmlNode* addChildInPlace(char* name, int type);
    void addAttributeInPlace(char* name, char* value);

    const char* name_ = nullptr;
    const char* value_ = nullptr;
    bool ownsName_ = false;
    bool ownsValue_ = false;
    int type_;
    std::vector<XmlAttribute*> attributes_;
    XmlNode* parent_ = nullptr;
    std::vector<XmlNode*> children_;
};

class XmlDocument : public XmlNode {
public:
    XmlDocument() : XmlNode(XML_DOCUMENT) {}
    ~XmlDocument() override;

    // Reads the whole file and parses it as a buffer of its own. False when the file does not
    // open or the text is refused or malformed; the document is then left empty.
    bool loadFromFile(const char* filename);
    // Parses size bytes at buffer, cutting them in place. With takeOwnership the document
    // keeps the buffer, which must come from new char[], and deletes it (also when it refuses
    // the text). A failed parse leaves the tree partly built until the next load.
    bool loadFromMemory(char* buffer, size_t size, bool takeOwnership);
    // For callers that keep their buffer; it is still modified.
    bool loadFromMemory(char* buffer, size_t size) { return loadFromMemory(buffer, size, false); }

private:
    void releaseBuffer();
    bool parse(char* text, size_t size);
    // Cuts the text of a start tag [tag, tagEnd) into the element's name and attributes;
    // true when the tag closes itself.
    static bool parseTag(XmlNode* element, char* tag, char* tagEnd);

    char* buffer_ = nullptr;
    size_t size_ = 0;
    bool ownsBuffer_ = false;
};

} // namespace lean
