/*
 * Writes a CAttributes as XML: one enclosing element, inside it an element per attribute named
 * after its type, and a nested group element per named sub-group. The walk moves the current group
 * of the CAttributes itself with enterGroup and endGroup, so the object must not be navigated by
 * others meanwhile. A group's own attributes come before its sub-groups.
 */
#include "quarra/io/CXMLAttributesWriter.h"

#include "quarra/io/CAttributes.h"
#include "quarra/io/IXMLWriter.h"

#include "AttributeText.h"

#include <cwchar>
#include <vector>

namespace quarra {

CXMLAttributesWriter::CXMLAttributesWriter(IXMLWriter* writer, bool writeHeader, const wchar_t* elementName)
    : Writer(writer), WriteHeader(writeHeader), ElementName(elementName ? elementName : L"attributes") {}

CXMLAttributesWriter::~CXMLAttributesWriter() = default;

bool CXMLAttributesWriter::write(CAttributes* attributes) {
    if (!Writer || !attributes) return true;
    if (WriteHeader) Writer->writeXMLHeader();
    Writer->writeElement(ElementName.c_str(), false);
    Writer->writeLineBreak();

    // Depth first with the next sub-group of every open group on a stack of our own, so that
    // the depth of the tree never reaches the call stack.
    std::vector<int32_t> nextSubGroup;
    writeGroupStart(attributes);
    nextSubGroup.push_back(0);
    while (!nextSubGroup.empty()) {
        int32_t index = nextSubGroup.back();
        // The count is that of the group entered last. For a root with two childless sub-groups
        // the stack goes 0; 1,0; 1; 2,0; 2 and then empty.
        if (index < attributes->getGroupCount()) {
            nextSubGroup.back() = index + 1;
            attributes->enterGroup(index);
            writeGroupStart(attributes);
            nextSubGroup.push_back(0);
        } else {
            // The end tag is written before endGroup because it depends on the name of the group
            // still being current.
            writeGroupEnd(attributes);
            nextSubGroup.pop_back();
            // The starting group was never entered, so it is not left either; each enterGroup gets
            // exactly one endGroup.
            if (!nextSubGroup.empty()) attributes->endGroup();
        }
    }

    Writer->writeClosingTag(ElementName.c_str());
    Writer->writeLineBreak();
    // True only once the whole block has landed in the file.
    return Writer->flush();
}

void CXMLAttributesWriter::writeGroupStart(CAttributes* attributes) {
    const char* groupName = attributes->getGroupName();
    // A group without a name gets no tag, and its attributes land directly in the enclosing
    // element. writeGroupEnd makes the same test, which keeps the tags paired.
    if (*groupName) {
        EngineWString name = attr::widen(groupName);
        Writer->writeElement(L"group", false, L"name", name.c_str());
        Writer->writeLineBreak();
    }

    int32_t count = attributes->getAttributeCount();
    for (int32_t i = 0; i < count; ++i) {
        EngineWString name = attr::widen(attributes->getAttributeName(i));
        const wchar_t* typeName = attributes->getAttributeTypeName(i);
        if (attributes->getAttributeType(i) == EAT_STRINGWARRAY) {
            // "name", "count", then "value0", "value1", ... with the strings.
            EngineWStringArray list = attributes->getArray(i);
            EngineWStringArray names;
            names.reserve(list.size() + 2);
            names.emplace_back(L"name");
            names.emplace_back(L"count");
            // The longest text is "value2147483647", 15 characters, which with its terminator
            // fills the buffer exactly.
            wchar_t digits[16];
            std::swprintf(digits, 16, L"%d", int32_t(list.size()));
            EngineWString countText(digits);
            for (size_t s = 0; s < list.size(); ++s) {
                std::swprintf(digits, 16, L"value%d", int32_t(s));
                names.emplace_back(digits);
            }
            std::vector<const wchar_t*> nameList, valueList;
            nameList.reserve(names.size());
            valueList.reserve(names.size());
            // Pointers are collected only once names is complete, since growing it could move the
            // strings. Both lists pair up by position: for an array x of "a" and "b" they give
            // name="x" count="2" value0="a" value1="b".
            for (const EngineWString& n : names) nameList.push_back(n.c_str());
            valueList.push_back(name.c_str());
            valueList.push_back(countText.c_str());
            for (const EngineWString& v : list) valueList.push_back(v.c_str());
            Writer->writeElement(typeName, true, nameList, valueList);
        } else {
            EngineWString value = attributes->getStringW(i);
            Writer->writeElement(typeName, true, L"name", name.c_str(), L"value", value.c_str());
        }
        Writer->writeLineBreak();
    }
}

void CXMLAttributesWriter::writeGroupEnd(CAttributes* attributes) {
    if (!*attributes->getGroupName()) return;
    Writer->writeClosingTag(L"group");
    Writer->writeLineBreak();
}

} // namespace quarra
