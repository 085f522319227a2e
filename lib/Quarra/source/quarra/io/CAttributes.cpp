/*
 * Keeps named, typed attributes in a tree of groups and converts between types on access. Current
 * marks one group, and lookups, additions and removals act on that group alone, without searching
 * its parents or sub-groups; beginGroup, enterGroup and endGroup move it, and clear puts it back
 * to the root. Operations by name go through a linear search, operations by index through a range
 * check, and both then call the attribute's own virtual getter or setter. Additions do not look
 * for an existing name, whereas setting by name changes the first match or appends a new
 * attribute. Reading something absent gives a fallback value.
 */
#include "quarra/io/CAttributes.h"

#include "quarra/io/CAttributeImpl.h"
#include "quarra/video/CLight.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include "AttributeText.h"

#include <cstdio>
#include <cstring>

namespace quarra {

// Goes through clear so that a deep tree is taken apart by its work list and not by nested
// destructor calls.
CAttributeGroup::~CAttributeGroup() {
    clear();
}

void CAttributeGroup::clear() {
    Attributes.clear();
    // A tree read from a file may be very deep: take it apart from a work list so that no
    // group's destructor ever meets sub-groups of its own.
    std::vector<RefPtr<CAttributeGroup>, EngineAllocator<RefPtr<CAttributeGroup>>> pending;
    // The swap leaves this group without sub-groups before the first of them is released.
    pending.swap(SubGroups);
    while (!pending.empty()) {
        // The handle is moved out before anything is pushed, since push_back may reallocate the
        // list. It keeps the group alive until the end of this round, where the group is destroyed
        // if nothing else holds it.
        RefPtr<CAttributeGroup> group = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means that this handle is the last one, so the children move to the work
        // list. A group that is also held elsewhere keeps its sub-groups, because it lives on.
        if (group->getReferenceCount() == 1) {
            for (RefPtr<CAttributeGroup>& sub : group->SubGroups) pending.push_back(std::move(sub));
            // Drops the moved-from entries, so the destructor about to run finds an empty list and
            // does not recurse.
            group->SubGroups.clear();
        }
    }
}

CAttributes::CAttributes(IVideoDriver* driver) : Driver(driver) {}

CAttributes::~CAttributes() = default;

// Lookups.

namespace {

bool nameEquals(const EngineString& name, const char* text, size_t length) {
    // The lengths are compared first, so memcmp stays within both texts and "size" does not match
    // "sizeX". Case matters.
    return name.size() == length && std::memcmp(name.data(), text, length) == 0;
}

} // namespace

int32_t CAttributes::indexOf(const char* name) const {
    // A null name is looked up as the empty name, which matches the way append stores it.
    if (!name) name = "";
    size_t length = std::strlen(name);
    const auto& list = Current->Attributes;
    // The first match wins. If the same name was added twice, the later attribute can be reached
    // only by index until the earlier one is removed.
    for (size_t i = 0; i < list.size(); ++i)
        if (nameEquals(list[i]->Name, name, length)) return int32_t(i);
    return -1;
}

IAttribute* CAttributes::find(const char* name) const {
    // The result is borrowed from the current group and stays valid only as long as the attribute
    // is held there or elsewhere.
    int32_t i = indexOf(name);
    return i < 0 ? nullptr : Current->Attributes[size_t(i)].get();
}

IAttribute* CAttributes::at(int32_t index) const {
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (index < 0 || size_t(index) >= Current->Attributes.size()) return nullptr;
    return Current->Attributes[size_t(index)].get();
}

IAttribute* CAttributes::append(IAttribute* attribute, const char* name, bool readOnly) {
    // Existing names are not checked, so this can create duplicates. The list holds the attribute
    // from here on; the returned pointer is borrowed and lets callers fill in the value in the
    // same expression.
    attribute->Name = name ? name : "";
    attribute->IsReadOnly = readOnly;
    Current->Attributes.emplace_back(attribute);
    return attribute;
}

void CAttributes::remove(const char* name) {
    int32_t i = indexOf(name);
    // Removes one attribute, the first of that name, and moves each later one down by one index. A
    // loop that removes while counting up would therefore skip entries.
    if (i >= 0) Current->Attributes.erase(Current->Attributes.begin() + i);
}

int32_t CAttributes::getAttributeCount() const {
    return int32_t(Current->Attributes.size());
}

const char* CAttributes::getAttributeName(int32_t index) const {
    IAttribute* a = at(index);
    // Points into the attribute's own name, so it must not be used after the attribute has been
    // removed or the container cleared.
    return a ? a->Name.c_str() : nullptr;
}

E_ATTRIBUTE_TYPE CAttributes::getAttributeType(const char* name) const {
    IAttribute* a = find(name);
    return a ? a->getType() : EAT_UNKNOWN;
}

E_ATTRIBUTE_TYPE CAttributes::getAttributeType(int32_t index) const {
    IAttribute* a = at(index);
    return a ? a->getType() : EAT_UNKNOWN;
}

const wchar_t* CAttributes::getAttributeTypeName(const char* name) const {
    IAttribute* a = find(name);
    return a ? a->getTypeName() : quarra::getAttributeTypeName(EAT_UNKNOWN);
}

const wchar_t* CAttributes::getAttributeTypeName(int32_t index) const {
    IAttribute* a = at(index);
    return a ? a->getTypeName() : quarra::getAttributeTypeName(EAT_UNKNOWN);
}

bool CAttributes::existsAttribute(const char* name) const {
    return indexOf(name) >= 0;
}

int32_t CAttributes::findAttribute(const char* name) const {
    return indexOf(name);
}

void CAttributes::clear() {
    // Current may point into a group that is destroyed here, so it has to return to the root,
    // which is a member and survives.
    Root.clear();
    Current = &Root;
}

// Groups.

void CAttributes::beginGroup(const char* name) {
    // Enters the sub-group of that name if there is one and creates it otherwise, so repeated
    // calls with the same name lead to the same group. Pair each call with endGroup to get back.
    if (!name) name = "";
    size_t length = std::strlen(name);
    for (const RefPtr<CAttributeGroup>& group : Current->SubGroups) {
        if (nameEquals(group->Name, name, length)) {
            Current = group.get();
            return;
        }
    }
    CAttributeGroup* group = new CAttributeGroup(name, Current);
    // The parent takes hold of the new group before Current points to it. Groups are separate heap
    // objects, so Current stays valid when the list grows and moves its handles.
    Current->SubGroups.emplace_back(group);
    Current = group;
}

void CAttributes::beginGroup(const char* name, int32_t number) {
    char digits[16];
    // The longest number, -2147483648, takes 12 characters with its terminator, so it fits.
    std::snprintf(digits, sizeof digits, "%d", number);
    EngineString full(name ? name : "");
    // The digits are joined without a separator: "item" with 3 gives "item3". Different arguments
    // can meet in one group, as "a" with 12 and "a1" with 2 both give "a12".
    full += digits;
    beginGroup(full.c_str());
}

void CAttributes::beginGroup(int32_t number) {
    beginGroup("group", number);
}

void CAttributes::endGroup() {
    // At the root there is no parent, so surplus calls do nothing.
    if (Current->Parent) Current = Current->Parent;
}

int32_t CAttributes::getGroupCount() const {
    return int32_t(Current->SubGroups.size());
}

void CAttributes::enterGroup(int32_t index) {
    // An index out of range leaves Current where it is. Check against getGroupCount first, because
    // an endGroup after a refused entry would leave the outer group.
    if (index < 0 || size_t(index) >= Current->SubGroups.size()) return;
    Current = Current->SubGroups[size_t(index)].get();
}

const char* CAttributes::getGroupName() const {
    return Current->Name.c_str();
}

// The six operations of a value type. make(v) builds an attribute holding v; zero is the value
// an attribute made from text starts with.
#define QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Name, Type, Param, make, zero, missing)      \
    void CAttributes::add##Name(const char* name, Param value, bool readOnly) {          \
        append(make(value), name, readOnly);                                              \
    }                                                                                    \
    void CAttributes::add##Name(const char* name, const wchar_t* text, bool readOnly) {  \
        append(make(zero), name, readOnly)->setStringW(text);                             \
    }                                                                                    \
    void CAttributes::set##Name(const char* name, Param value) {                         \
        if (IAttribute* a = find(name))                                                  \
            a->set##Name(value);                                                         \
        else                                                                             \
            append(make(value), name, false);                                            \
    }                                                                                    \
    Type CAttributes::get##Name(const char* name) const {                                \
        IAttribute* a = find(name);                                                      \
        return a ? a->get##Name() : missing;                                             \
    }                                                                                    \
    Type CAttributes::get##Name(int32_t index) const {                                   \
        IAttribute* a = at(index);                                                       \
        return a ? a->get##Name() : missing;                                             \
    }                                                                                    \
    void CAttributes::set##Name(int32_t index, Param value) {                            \
        if (IAttribute* a = at(index)) a->set##Name(value);                              \
    }

// The macro argument is a lambda, so make(v) in the operations above builds the attribute from
// whatever value it is given. Commas in such arguments must stay inside parentheses, or the
// preprocessor splits them.
#define QUARRA_NEW(Class) [](auto v) -> IAttribute* { return new Class(v); }

// Setting an existing attribute keeps its type and converts the value: setFloat with 2.9 on an
// integer attribute stores 2, and setInt with 5 on a string attribute stores "5". The last two
// arguments are separate because they can differ: a colorf made from text starts with a fourth
// component of 0, but reading a missing one gives 1. The quaternion and the plane differ likewise.
// Texture and light capture this because their attributes also need the container's driver.
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Int, int32_t, int32_t, QUARRA_NEW(CIntAttribute), 0, 0)
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Float, float, float, QUARRA_NEW(CFloatAttribute), 0.0f, 0.0f)
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Bool, bool, bool, QUARRA_NEW(CBoolAttribute), false, false)
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Color, color, const color&, QUARRA_NEW(CColorAttribute), color(0, 0, 0, 0),
                                   color(0, 0, 0, 0))
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Colorf, colorf, const colorf&, QUARRA_NEW(CColorfAttribute), colorf(0, 0, 0, 0),
                                   colorf(0, 0, 0, 1))
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Vector2di, vector2di, const vector2di&, QUARRA_NEW(CVector2diAttribute), vector2di(),
                                   vector2di())
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Vector3di, vector3di, const vector3di&, QUARRA_NEW(CVector3diAttribute), vector3di(),
                                   vector3di())
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Vector4di, vector4di, const vector4di&, QUARRA_NEW(CVector4diAttribute), vector4di(),
                                   vector4di())
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Vector2d, vector2d, const vector2d&, QUARRA_NEW(CVector2dAttribute), vector2d(),
                                   vector2d())
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Vector3d, vector3d, const vector3d&, QUARRA_NEW(CVector3dAttribute), vector3d(),
                                   vector3d())
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Vector4d, vector4d, const vector4d&, QUARRA_NEW(CVector4dAttribute), vector4d(),
                                   vector4d())
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Rect, rect, const rect&, QUARRA_NEW(CRectAttribute), rect(), rect())
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Matrix, matrix4, const matrix4&, QUARRA_NEW(CMatrixAttribute), matrix4(), matrix4())
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Quaternion, quaternion, const quaternion&, QUARRA_NEW(CQuaternionAttribute),
                                   quaternion(0, 0, 0, 0), quaternion(0, 1, 0, 0))
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Box3d, box3d, const box3d&, QUARRA_NEW(CBox3dAttribute),
                                   box3d(vector3d(), vector3d()), box3d(vector3d(), vector3d()))
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Plane, plane3d, const plane3d&, QUARRA_NEW(CPlaneAttribute),
                                   plane3d(vector3d(), 0.0f), plane3d(vector3d(0, 1, 0), -0.0f))
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Triangle, triangle3d, const triangle3d&, QUARRA_NEW(CTriangleAttribute), triangle3d(),
                                   triangle3d())
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Line2d, line2d, const line2d&, QUARRA_NEW(CLine2dAttribute),
                                   line2d(vector2d(), vector2d()), line2d(vector2d(), vector2d()))
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Line3d, line3d, const line3d&, QUARRA_NEW(CLine3dAttribute),
                                   line3d(vector3d(), vector3d()), line3d(vector3d(), vector3d()))
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Texture, RefPtr<ITexture>, ITexture*,
                                   [this](ITexture* t) -> IAttribute* { return new CTextureAttribute(t, Driver.get()); },
                                   nullptr, nullptr)
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(Light, RefPtr<CLight>, CLight*,
                                   [this](CLight* l) -> IAttribute* { return new CLightAttribute(l, Driver.get()); },
                                   nullptr, nullptr)
QUARRA_DEFINE_ATTRIBUTE_OPERATIONS(UserPointer, void*, void*, QUARRA_NEW(CUserPointerAttribute), nullptr, nullptr)

#undef QUARRA_NEW
#undef QUARRA_DEFINE_ATTRIBUTE_OPERATIONS

// Strings.

void CAttributes::addString(const char* name, const char* text, bool readOnly) {
    // Null is stored as empty text here, while setString by name takes null as a request to
    // remove.
    append(new CStringAttribute(text ? text : ""), name, readOnly);
}

void CAttributes::setString(const char* name, const char* text) {
    // Null removes the attribute, so afterwards existsAttribute gives false unless a second one
    // bears the same name. Other text goes to the attribute found, which parses it for its own
    // type: "42" sets an integer attribute to 42.
    if (!text) {
        remove(name);
        return;
    }
    if (IAttribute* a = find(name))
        a->setString(text);
    else
        append(new CStringAttribute(text), name, false);
}

EngineString CAttributes::getString(const char* name) const {
    IAttribute* a = find(name);
    return a ? a->getString() : EngineString();
}

void CAttributes::getString(const char* name, char* buffer, size_t size) const {
    EngineString text = getString(name);
    // A missing attribute yields empty text, so the buffer then receives just the terminator.
    attr::copyTruncated(text.c_str(), text.size(), buffer, size);
}

EngineString CAttributes::getString(int32_t index) const {
    IAttribute* a = at(index);
    return a ? a->getString() : EngineString();
}

void CAttributes::setString(int32_t index, const char* text) {
    // Null is passed to the attribute instead of removing it, so the indexes of the others do not
    // shift; a string attribute becomes empty.
    if (IAttribute* a = at(index)) a->setString(text);
}

void CAttributes::addStringW(const char* name, const wchar_t* text, bool readOnly) {
    // The wide literal selects the wide constructor, so characters above 0xFF survive. An
    // attribute made by addString would cut them to eight bits.
    append(new CStringAttribute(text ? text : L""), name, readOnly);
}

void CAttributes::setStringW(const char* name, const wchar_t* text) {
    // Removes on null, as setString does. Otherwise an existing attribute keeps its narrow or wide
    // form, and only a newly created one is sure to be wide.
    if (!text) {
        remove(name);
        return;
    }
    if (IAttribute* a = find(name))
        a->setStringW(text);
    else
        append(new CStringAttribute(text), name, false);
}

EngineWString CAttributes::getStringW(const char* name) const {
    IAttribute* a = find(name);
    return a ? a->getStringW() : EngineWString();
}

void CAttributes::getStringW(const char* name, wchar_t* buffer, size_t size) const {
    EngineWString text = getStringW(name);
    attr::copyTruncated(text.c_str(), text.size(), buffer, size);
}

EngineWString CAttributes::getStringW(int32_t index) const {
    IAttribute* a = at(index);
    return a ? a->getStringW() : EngineWString();
}

void CAttributes::setStringW(int32_t index, const wchar_t* text) {
    if (IAttribute* a = at(index)) a->setStringW(text);
}

// Binary data.

void CAttributes::addBinary(const char* name, const void* data, int32_t length, bool readOnly) {
    append(new CBinaryAttribute(data, length), name, readOnly);
}

void CAttributes::addBinary(const char* name, const wchar_t* text, bool readOnly) {
    // The text must already be hexadecimal digits: it is stored as it stands and decoded only when
    // getBinary is called.
    append(new CBinaryAttribute(nullptr, 0), name, readOnly)->setStringW(text);
}

void CAttributes::setBinary(const char* name, const void* data, int32_t length) {
    // An existing string attribute can take binary data as well, since it stores the bytes as
    // hexadecimal text.
    if (IAttribute* a = find(name))
        a->setBinary(data, length);
    else
        append(new CBinaryAttribute(data, length), name, false);
}

void CAttributes::getBinary(const char* name, void* buffer, int32_t length) const {
    // The buffer stays untouched when the name is missing, so a caller who needs defined contents
    // must fill it beforehand.
    if (IAttribute* a = find(name)) a->getBinary(buffer, length);
}

void CAttributes::getBinary(int32_t index, void* buffer, int32_t length) const {
    if (IAttribute* a = at(index)) a->getBinary(buffer, length);
}

void CAttributes::setBinary(int32_t index, const void* data, int32_t length) {
    if (IAttribute* a = at(index)) a->setBinary(data, length);
}

// Lists of wide texts.

void CAttributes::addArray(const char* name, const EngineWStringArray& list, bool readOnly) {
    append(new CStringWArrayAttribute(list), name, readOnly);
}

void CAttributes::setArray(const char* name, const EngineWStringArray& list) {
    if (IAttribute* a = find(name))
        a->setArray(list);
    else
        append(new CStringWArrayAttribute(list), name, false);
}

EngineWStringArray CAttributes::getArray(const char* name) const {
    IAttribute* a = find(name);
    // A missing attribute and an empty list look the same here; existsAttribute tells them apart.
    return a ? a->getArray() : EngineWStringArray();
}

EngineWStringArray CAttributes::getArray(int32_t index) const {
    IAttribute* a = at(index);
    return a ? a->getArray() : EngineWStringArray();
}

void CAttributes::setArray(int32_t index, const EngineWStringArray& list) {
    if (IAttribute* a = at(index)) a->setArray(list);
}

// Enumerations.

namespace {

int32_t literalIndex(const char* literal, const char* const* literals) {
    // The index refers to the caller's null-terminated list and not to the literals kept in the
    // attribute. The comparison is exact: in {"low", "high", nullptr}, "high" gives 1 and "High"
    // gives -1, although CEnumAttribute::getInt ignores case.
    if (!literal || !literals) return -1;
    for (int32_t i = 0; literals[i]; ++i)
        if (std::strcmp(literals[i], literal) == 0) return i;
    return -1;
}

void copyLiterals(const IAttribute* a, EngineStringArray& list) {
    // The type is tested before the cast, because only an enumeration attribute has literals. In
    // other cases the list keeps its previous contents.
    if (a && a->getType() == EAT_ENUM) list = static_cast<const CEnumAttribute*>(a)->getLiterals();
}

} // namespace

void CAttributes::addEnum(const char* name, const char* literal, const char* const* literals, bool readOnly) {
    append(new CEnumAttribute(literal, literals), name, readOnly);
}

void CAttributes::addEnum(const char* name, int32_t index, const char* const* literals, bool readOnly) {
    // The literals have to be in place before setInt, which turns the index into one of them. With
    // {"low", "high", nullptr}, 1 stores "high" and 2 leaves the literal empty.
    append(new CEnumAttribute("", literals), name, readOnly)->setInt(index);
}

void CAttributes::setEnum(const char* name, const char* literal, const char* const* literals) {
    if (IAttribute* a = find(name))
        a->setEnum(literal, literals);
    else
        append(new CEnumAttribute(literal, literals), name, false);
}

const char* CAttributes::getEnumLiteral(const char* name) const {
    IAttribute* a = find(name);
    return a ? a->getEnum() : nullptr;
}

int32_t CAttributes::getEnumIndex(const char* name, const char* const* literals) const {
    IAttribute* a = find(name);
    // Gives -1 for a missing attribute as well as for a literal that the given list does not
    // contain.
    return a ? literalIndex(a->getEnum(), literals) : -1;
}

int32_t CAttributes::getEnumIndex(int32_t index, const char* const* literals) const {
    IAttribute* a = at(index);
    return a ? literalIndex(a->getEnum(), literals) : -1;
}

const char* CAttributes::getEnumLiteral(int32_t index) const {
    IAttribute* a = at(index);
    return a ? a->getEnum() : nullptr;
}

void CAttributes::getEnumLiterals(const char* name, EngineStringArray& list) const {
    copyLiterals(find(name), list);
}

void CAttributes::getEnumLiterals(int32_t index, EngineStringArray& list) const {
    copyLiterals(at(index), list);
}

void CAttributes::setEnum(int32_t index, const char* literal, const char* const* literals) {
    // An index out of range is ignored, since without a name there is nothing to create.
    if (IAttribute* a = at(index)) a->setEnum(literal, literals);
}

} // namespace quarra
