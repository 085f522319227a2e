#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"

namespace quarra {

class CAttributes;
class IXMLWriter;

// Writes an attribute container as one XML block: an element (named "attributes" unless a
// name is given) with one empty element per attribute, named by its type, carrying "name" and
// "value", and one "group" element per sub-group around that group's own content.
class CXMLAttributesWriter : public IRefCounted {
public:
    // With writeHeader every block starts with the XML header.
    CXMLAttributesWriter(IXMLWriter* writer, bool writeHeader, const wchar_t* elementName = nullptr);
    ~CXMLAttributesWriter() override;

    // Writes the container's current group and everything below it; the container's current
    // group is where it was afterwards. False when the block did not all land in the file.
    bool write(CAttributes* attributes);

private:
    void writeGroupStart(CAttributes* attributes);
    void writeGroupEnd(CAttributes* attributes);

    RefPtr<IXMLWriter> Writer;
    bool WriteHeader;
    EngineWString ElementName;
};

} // namespace quarra
