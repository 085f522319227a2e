#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/io/IXMLReader.h"

namespace quarra {

class CAttributes;

// Fills an attribute container from a block that CXMLAttributesWriter wrote. Elements of types
// that do not come back from files (binary data, lights, user pointers, integer vectors,
// number lists) and foreign elements are skipped.
class CXMLAttributesReader : public IRefCounted {
public:
    // With readCurrentElementOnly the reader must stand on the block's element when read is
    // called; otherwise reading starts wherever the reader is.
    CXMLAttributesReader(IXMLReader* reader, bool readCurrentElementOnly, const wchar_t* elementName = nullptr);
    ~CXMLAttributesReader() override;

    // Clears the container, then reads up to the block's end tag or the end of the text.
    // False (container empty) when the reader does not stand on the block's element though it
    // must.
    bool read(CAttributes* attributes);

private:
    void readAttribute(CAttributes* attributes);
    void readStringArray(CAttributes* attributes, const char* name);

    RefPtr<IXMLReader> Reader;
    bool ReadCurrentElementOnly;
    EngineWString ElementName;
};

} // namespace quarra
