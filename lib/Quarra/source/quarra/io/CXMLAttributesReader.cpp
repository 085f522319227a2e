/*
 * Fills a CAttributes from XML by pulling nodes until the closing tag of the enclosing element.
 * Each opening tag goes to readAttribute, where the element's own name selects the type and its
 * "name" and "value" supply the content. Group tags open and close nested groups on the target, so
 * the nesting lives in the CAttributes and not in this class. The XML reader is shared with the
 * caller and is left on the closing tag, or at the end of the text if that tag never comes.
 */
#include "quarra/io/CXMLAttributesReader.h"

#include "quarra/core/Log.h"
#include "quarra/io/CAttributes.h"

#include "AttributeText.h"

#include <cstdint>
#include <cwchar>
#include <vector>

namespace quarra {

CXMLAttributesReader::CXMLAttributesReader(IXMLReader* reader, bool readCurrentElementOnly, const wchar_t* elementName)
    : Reader(reader), ReadCurrentElementOnly(readCurrentElementOnly),
      ElementName(elementName ? elementName : L"attributes") {}

CXMLAttributesReader::~CXMLAttributesReader() = default;

bool CXMLAttributesReader::read(CAttributes* attributes) {
    if (!attributes) return false;
    // The old content is dropped before the other checks, so a false return for a non-null target
    // leaves it empty.
    attributes->clear();
    if (!Reader) return false;
    // In this mode the caller has already moved the reader onto the opening element. Otherwise the
    // loop starts from wherever the reader stands, and an opening element whose name is no known
    // type is passed over by readAttribute.
    if (ReadCurrentElementOnly &&
        (Reader->getNodeType() != EXN_ELEMENT || std::wcscmp(Reader->getNodeName(), ElementName.c_str()) != 0))
        return false;

    while (Reader->read()) {
        switch (Reader->getNodeType()) {
        case EXN_ELEMENT:
            readAttribute(attributes);
            break;
        case EXN_ELEMENT_END:
            // The element name is tested before "group", so an enclosing element that is itself
            // called "group" ends the read at the first such closing tag.
            if (std::wcscmp(Reader->getNodeName(), ElementName.c_str()) == 0) return true;
            // Balances the beginGroup in readAttribute. It works for an empty group tag too if the
            // reader reports an end node for it, as CXMLReaderImpl does.
            if (std::wcscmp(Reader->getNodeName(), L"group") == 0) attributes->endGroup();
            break;
        default:
            break;
        }
    }
    return true;
}

namespace {

// The element names that come back as attributes, with their types.
struct ElementType {
    const wchar_t* name;
    E_ATTRIBUTE_TYPE type;
};

constexpr ElementType kReadTypes[] = {
    {L"color", EAT_COLOR},       {L"colorf", EAT_COLORF},     {L"float", EAT_FLOAT},
    {L"int", EAT_INT},           {L"bool", EAT_BOOL},         {L"string", EAT_STRING},
    {L"texture", EAT_TEXTURE},   {L"vector2d", EAT_VECTOR2D}, {L"vector3d", EAT_VECTOR3D},
    {L"vector4d", EAT_VECTOR4D}, {L"rect", EAT_RECT},         {L"matrix", EAT_MATRIX},
    {L"quaternion", EAT_QUATERNION}, {L"box3d", EAT_BOX3D},   {L"plane", EAT_PLANE},
    {L"triangle", EAT_TRIANGLE}, {L"line2d", EAT_LINE2D},     {L"line3d", EAT_LINE3D},
};

// k for an XML attribute named "value" followed by the canonical decimal text of k (the
// writer's "%d"); -1 for any other name.
int64_t valueIndex(const wchar_t* name) {
    static const wchar_t kPrefix[] = L"value";
    if (!name || std::wcsncmp(name, kPrefix, 5) != 0) return -1;
    const wchar_t* digits = name + 5;
    // Refusing leading zeros gives each index one spelling: "value0" is 0 and "value12" is 12,
    // while "value" and "value012" are refused.
    if (!*digits || (digits[0] == L'0' && digits[1])) return -1;
    int64_t k = 0;
    for (const wchar_t* p = digits; *p; ++p) {
        // The range test comes before the multiplication, so k is at most INT32_MAX there and ten
        // times that fits 64 bits. "value2147483648" passes the loop and is refused by the final
        // test.
        if (*p < L'0' || *p > L'9' || k > INT32_MAX) return -1;
        k = k * 10 + (*p - L'0');
    }
    return k <= INT32_MAX ? k : -1;
}

} // namespace

void CXMLAttributesReader::readAttribute(CAttributes* attributes) {
    const wchar_t* element = Reader->getNodeName();
    EngineString name = attr::narrow(Reader->getAttributeValueSafe(L"name"));

    // Groups, enums and string arrays are handled first because they do not fit the single name
    // and value pattern of the switch below.
    if (std::wcscmp(element, L"group") == 0) {
        attributes->beginGroup(name.c_str());
        return;
    }
    if (std::wcscmp(element, L"enum") == 0) {
        EngineString literal = attr::narrow(Reader->getAttributeValueSafe(L"value"));
        // Only the literal is in the XML, so no list of the enum's possible literals can be
        // passed.
        attributes->addEnum(name.c_str(), literal.c_str(), nullptr, false);
        return;
    }
    if (std::wcscmp(element, L"stringwarray") == 0) {
        readStringArray(attributes, name.c_str());
        return;
    }

    const ElementType* known = nullptr;
    for (const ElementType& t : kReadTypes)
        if (std::wcscmp(element, t.name) == 0) known = &t;
    // Elements of an unknown type are skipped without an error, and the caller goes on with the
    // next node.
    if (!known) return;

    const char* n = name.c_str();
    const wchar_t* value = Reader->getAttributeValueSafe(L"value");
    // The value goes on as text for every type; turning it into numbers is left to the add
    // methods. A case is needed here for each type in kReadTypes, or its elements would be dropped
    // by the default.
    switch (known->type) {
    case EAT_COLOR: attributes->addColor(n, value, false); break;
    case EAT_COLORF: attributes->addColorf(n, value, false); break;
    case EAT_FLOAT: attributes->addFloat(n, value, false); break;
    case EAT_INT: attributes->addInt(n, value, false); break;
    case EAT_BOOL: attributes->addBool(n, value, false); break;
    case EAT_STRING: attributes->addStringW(n, value, false); break;
    case EAT_TEXTURE: attributes->addTexture(n, value, false); break;
    case EAT_VECTOR2D: attributes->addVector2d(n, value, false); break;
    case EAT_VECTOR3D: attributes->addVector3d(n, value, false); break;
    case EAT_VECTOR4D: attributes->addVector4d(n, value, false); break;
    case EAT_RECT: attributes->addRect(n, value, false); break;
    case EAT_MATRIX: attributes->addMatrix(n, value, false); break;
    case EAT_QUATERNION: attributes->addQuaternion(n, value, false); break;
    case EAT_BOX3D: attributes->addBox3d(n, value, false); break;
    case EAT_PLANE: attributes->addPlane(n, value, false); break;
    case EAT_TRIANGLE: attributes->addTriangle(n, value, false); break;
    case EAT_LINE2D: attributes->addLine2d(n, value, false); break;
    case EAT_LINE3D: attributes->addLine3d(n, value, false); break;
    default: break;
    }
}

void CXMLAttributesReader::readStringArray(CAttributes* attributes, const char* name) {
    // The count comes from the file: a negative one gives an empty list, and none can ask for
    // more strings than the element has XML attributes.
    int32_t count = Reader->getAttributeValueAsInt(L"count");
    int32_t available = Reader->getAttributeCount();
    if (count < 0) count = 0;
    // With four XML attributes a count of 1000 is cut to 4. The limit is loose, as "name" and
    // "count" are among the four, but it keeps the allocation in step with the element's real
    // size.
    if (count > available) {
        printLogf(ELL_WARNING, "stringwarray %s: count %d above its %d XML attributes", name, count, available);
        count = available;
    }

    // One pass over the XML attributes; the first "valueK" of each K wins, as a lookup by name
    // would find it, and missing ones stay empty.
    EngineWStringArray list(static_cast<size_t>(count));
    std::vector<bool> found(size_t(count), false);
    for (int32_t i = 0; i < available; ++i) {
        int64_t k = valueIndex(Reader->getAttributeName(i));
        // For count 3 with "value0" and "value2" present, the second string stays empty. The
        // separate flags are needed because an empty string may be a value that was read, and it
        // must still win over a later duplicate.
        if (k < 0 || k >= count || found[size_t(k)]) continue;
        const wchar_t* value = Reader->getAttributeValue(i);
        list[size_t(k)] = value ? value : L"";
        found[size_t(k)] = true;
    }
    attributes->addArray(name, list, false);
}

} // namespace quarra
