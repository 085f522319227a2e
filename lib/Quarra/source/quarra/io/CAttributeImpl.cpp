/*
 * Converts attribute values between the form in which they are stored and the types a caller asks
 * for. An attribute keeps one value, and getters and setters of other types translate it on the
 * way through, with text as the common form for numbers, booleans, literals, textures and
 * pointers. Text that cannot be read mostly turns into a fallback such as 0 or false instead of an
 * error. Textures are the exception in needing outside help: their names are resolved through the
 * texture manager of the attribute's driver.
 */
#include "quarra/io/CAttributeImpl.h"

#include "quarra/video/CLight.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include "AttributeText.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace quarra {

const wchar_t* getAttributeTypeName(int32_t type) {
    // The type number is the index into this table, so its order must follow the type enumeration.
    // The 28 names answer to 0 through 27; other numbers, negative ones included, give "unknown".
    static const wchar_t* const kNames[] = {
        L"int",       L"float",     L"string",   L"bool",     L"enum",     L"color",        L"colorf",
        L"vector2d",  L"vector3d",  L"vector4d", L"vector2di", L"vector3di", L"vector4di",  L"rect",
        L"matrix",    L"quaternion", L"box3d",   L"plane",    L"triangle", L"line2d",       L"line3d",
        L"stringwarray", L"floatlist", L"intlist", L"binary", L"texture",  L"light",        L"userPointer"};
    if (type < 0 || size_t(type) >= sizeof kNames / sizeof kNames[0]) return L"unknown";
    return kNames[type];
}

// The fallbacks that need complete types or the text helpers.

EngineString IAttribute::getString() const {
    return attr::narrow(getStringW());
}

void IAttribute::setStringW(const wchar_t* text) {
    // Null is passed on as null and not as empty text, so that an override of setString can still
    // tell the two apart.
    if (!text) {
        setString(nullptr);
        return;
    }
    EngineString narrow = attr::narrow(text);
    setString(narrow.c_str());
}

RefPtr<ITexture> IAttribute::getTexture() const {
    return nullptr;
}

RefPtr<CLight> IAttribute::getLight() const {
    return nullptr;
}

// Integers, floats, booleans.

EngineString CIntAttribute::getString() const {
    return attr::formatInt(Value);
}

EngineWString CIntAttribute::getStringW() const {
    return attr::formatIntW(Value);
}

void CIntAttribute::setFloat(float value) {
    // The fraction is dropped, not rounded: 2.9 stores 2 and -2.9 stores -2.
    Value = attr::truncateToInt(value);
}

namespace {

// The C library's atoi without its undefined overflow: the value saturates.
int32_t textToInt(const char* text) {
    if (!text) return 0;
    // Parsing stops at the first character that does not fit, so "12px" gives 12 and "px" gives 0.
    // A text too long even for strtoll comes back as its largest or smallest value, which the
    // checks below cut down as well: "3000000000" becomes 2147483647.
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

float textToFloat(const char* text) {
    if (!text) return 0.0f;
    return scanAttributeNumber(text);
}

} // namespace

void CIntAttribute::setString(const char* text) {
    Value = textToInt(text);
}

int32_t CFloatAttribute::getInt() const {
    return attr::truncateToInt(Value);
}

EngineString CFloatAttribute::getString() const {
    return attr::formatFloat(Value);
}

EngineWString CFloatAttribute::getStringW() const {
    // Widened from the narrow text, so both forms show the same digits.
    return attr::widen(attr::formatFloat(Value));
}

void CFloatAttribute::setString(const char* text) {
    Value = textToFloat(text);
}

EngineString CBoolAttribute::getString() const {
    return EngineString(Value ? "true" : "false");
}

EngineWString CBoolAttribute::getStringW() const {
    return EngineWString(Value ? L"true" : L"false");
}

void CBoolAttribute::setString(const char* text) {
    // The match is exact: "TRUE", "1" and null all store false, although CStringAttribute::getBool
    // would accept "TRUE".
    Value = text && std::strcmp(text, "true") == 0;
}

// Strings and binary data.

CStringAttribute::CStringAttribute(const char* text) : Text(text ? text : ""), IsWide(false) {}

// The constructor used decides which of the two texts holds the value; the setters below convert
// to that form and do not switch it. In a narrow attribute a wide character loses its high bits,
// so U+0141 is stored as 0x41, the letter A.
CStringAttribute::CStringAttribute(const wchar_t* text) : WideText(text ? text : L""), IsWide(true) {}

int32_t CStringAttribute::getInt() const {
    return textToInt(getString().c_str());
}

float CStringAttribute::getFloat() const {
    return textToFloat(getString().c_str());
}

bool CStringAttribute::getBool() const {
    return strcasecmp(getString().c_str(), "true") == 0;
}

EngineString CStringAttribute::getString() const {
    return IsWide ? attr::narrow(WideText) : Text;
}

EngineWString CStringAttribute::getStringW() const {
    return IsWide ? WideText : attr::widen(Text);
}

void CStringAttribute::setInt(int32_t value) {
    setString(attr::formatInt(value).c_str());
}

void CStringAttribute::setFloat(float value) {
    setString(attr::formatFloat(value).c_str());
}

void CStringAttribute::setBool(bool value) {
    setString(value ? "true" : "false");
}

void CStringAttribute::setString(const char* text) {
    if (IsWide)
        WideText = attr::widen(text);
    else
        Text = text ? text : "";
}

void CStringAttribute::setStringW(const wchar_t* text) {
    if (IsWide)
        WideText = text ? text : L"";
    else
        Text = attr::narrow(text);
}

void CStringAttribute::getBinary(void* buffer, int32_t length) const {
    if (!buffer || length <= 0) return;
    auto* out = static_cast<uint8_t*>(buffer);
    // Cleared first so that a short text leaves zeros in the rest of the buffer. With length 3,
    // "1f8" yields 0x1f, 0x80 and 0x00, because the missing second digit of the last pair counts
    // 0.
    std::memset(out, 0, size_t(length));
    EngineString text = getString();
    // Digits and lower-case a-f count; any other character counts 0.
    auto nibble = [](char c) -> uint8_t {
        if (c >= '0' && c <= '9') return uint8_t(c - '0');
        if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
        return 0;
    };
    size_t bytes = 0;
    // Ends with the text or the buffer, whichever comes first; surplus digits are ignored.
    for (size_t i = 0; i < text.size() && bytes < size_t(length); i += 2, ++bytes) {
        uint8_t high = nibble(text[i]);
        uint8_t low = i + 1 < text.size() ? nibble(text[i + 1]) : 0;
        out[bytes] = uint8_t(high << 4 | low);
    }
}

// Writes two digits per byte, high half first, which is the form getBinary reads: the bytes 0x0a
// 0xff become "0aff". Null data or a length of zero or less stores empty text.
void CStringAttribute::setBinary(const void* data, int32_t length) {
    static const char kDigits[] = "0123456789abcdef";
    EngineString hex;
    if (data && length > 0) {
        const auto* in = static_cast<const uint8_t*>(data);
        hex.resize(size_t(length) * 2);
        for (size_t i = 0; i < size_t(length); ++i) {
            hex[2 * i] = kDigits[in[i] >> 4];
            hex[2 * i + 1] = kDigits[in[i] & 15];
        }
    }
    setString(hex.c_str());
}

// The base starts out as narrow text, so the digits are kept one byte each.
CBinaryAttribute::CBinaryAttribute(const void* data, int32_t length) : CStringAttribute("") {
    setBinary(data, length);
}

// Enumerations.

CEnumAttribute::CEnumAttribute(const char* literal, const char* const* literals) {
    setEnum(literal, literals);
}

int32_t CEnumAttribute::getInt() const {
    // The index is not stored but looked up from the literal, ignoring case. A literal that is not
    // in the list gives -1.
    for (size_t i = 0; i < Literals.size(); ++i)
        if (strcasecmp(Literals[i].c_str(), Literal.c_str()) == 0) return int32_t(i);
    return -1;
}

EngineWString CEnumAttribute::getStringW() const {
    return attr::widen(Literal);
}

void CEnumAttribute::setInt(int32_t value) {
    // An index outside the list clears the literal, so the previous choice does not survive a bad
    // one.
    if (value >= 0 && size_t(value) < Literals.size())
        Literal = Literals[size_t(value)];
    else
        Literal.clear();
}

void CEnumAttribute::setFloat(float value) {
    // Truncates toward zero: 1.9 selects literal 1, while NaN turns into 0 and selects the first.
    setInt(attr::truncateToInt(value));
}

void CEnumAttribute::setString(const char* text) {
    // The text is kept even when Literals does not contain it; only getInt reveals that, by giving
    // -1.
    Literal = text ? text : "";
}

void CEnumAttribute::setEnum(const char* literal, const char* const* literals) {
    // The array must end with a null pointer, which is what stops the loop. A null array is
    // allowed and adds no names.
    if (literals)
        for (const char* const* l = literals; *l; ++l) Literals.emplace_back(*l);
    setString(literal);
}

// Textures.

CTextureAttribute::CTextureAttribute(ITexture* texture, IVideoDriver* driver) : Texture(texture), Driver(driver) {}

CTextureAttribute::~CTextureAttribute() = default;

IVideoDriver* CTextureAttribute::getDriver() const {
    return Driver.get();
}

const char* CTextureAttribute::getTextureFileName(ITexture* texture) const {
    // Both the driver and its texture manager may be absent; the file name is then null, which
    // getString writes as "<null>".
    CTextureManager* manager = Driver ? Driver->getTextureManager() : nullptr;
    return manager ? manager->getTextureFileName(texture->getId()) : nullptr;
}

RefPtr<ITexture> CTextureAttribute::findTexture(const char* fileName, const char* textureName) const {
    CTextureManager* manager = Driver ? Driver->getTextureManager() : nullptr;
    return manager ? manager->getTexture(fileName, textureName) : nullptr;
}

bool CTextureAttribute::getBool() const {
    return Texture != nullptr;
}

EngineString CTextureAttribute::getString() const {
    EngineString text;
    // The text is the file name, ';' and the texture name, such as "wall.tga;wall", which
    // setString splits again. No texture at all gives empty text.
    if (!Texture) return text;
    const char* fileName = getTextureFileName(Texture.get());
    text = fileName ? fileName : "<null>";
    text += ';';
    text += Texture->getName();
    return text;
}

EngineWString CTextureAttribute::getStringW() const {
    return attr::widen(getString());
}

void CTextureAttribute::getString(char* buffer, size_t size) const {
    EngineString text = getString();
    attr::copyTruncated(text.c_str(), text.size(), buffer, size);
}

RefPtr<ITexture> CTextureAttribute::getTexture() const {
    return Texture;
}

void CTextureAttribute::setString(const char* text) {
    // Empty text removes the texture. Other text replaces it with the result of the lookup, so
    // without a driver or texture manager the attribute ends up holding none.
    if (!text || !*text) {
        Texture = nullptr;
        return;
    }
    // Only the first ';' separates, so a texture name may contain further ones but a file name may
    // not. Text without any serves as both file name and texture name.
    const char* separator = std::strchr(text, ';');
    if (!separator) {
        Texture = findTexture(text, text);
        return;
    }
    EngineString fileName(text, size_t(separator - text));
    Texture = findTexture(fileName.c_str(), separator + 1);
}

void CTextureAttribute::setTexture(ITexture* texture) {
    Texture = texture;
}

// Lights.

CLightAttribute::CLightAttribute(CLight* light, IVideoDriver* driver) : Light(light), Driver(driver) {}

CLightAttribute::~CLightAttribute() = default;

bool CLightAttribute::getBool() const {
    return Light != nullptr;
}

EngineString CLightAttribute::getString() const {
    return EngineString("light");
}

EngineWString CLightAttribute::getStringW() const {
    return Light ? EngineWString(L"light") : EngineWString();
}

void CLightAttribute::getString(char* buffer, size_t size) const {
    const char* text = Light ? "light" : "";
    attr::copyTruncated(text, std::strlen(text), buffer, size);
}

RefPtr<CLight> CLightAttribute::getLight() const {
    return Light;
}

void CLightAttribute::setLight(CLight* light) {
    Light = light;
}

// User pointers.

int32_t CUserPointerAttribute::getInt() const {
    // Keeps the low 32 bits, so where pointers are wider the full value has to be taken from the
    // text form.
    return int32_t(uint32_t(reinterpret_cast<uintptr_t>(Value)));
}

EngineString CUserPointerAttribute::getString() const {
    // Room for "0x", two digits per byte and the terminator: 19 characters with 8-byte pointers.
    char text[2 + 2 * sizeof(uintptr_t) + 1];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(Value));
    return EngineString(text);
}

void CUserPointerAttribute::getString(char* buffer, size_t size) const {
    EngineString text = getString();
    attr::copyTruncated(text.c_str(), text.size(), buffer, size);
}

void CUserPointerAttribute::setString(const char* text) {
    // Text without the lower-case prefix, or with no digit after it, leaves the pointer as it was;
    // so does null.
    if (!text || text[0] != '0' || text[1] != 'x') return;
    const char* digits = text + 2;
    uintptr_t value = 0;
    size_t count = 0;
    // The limit is the number of digits a pointer can hold, so no leading digit is shifted out.
    // "0x1fz" gives 1, then 0x1f, and stops at the z; the terminator stops it in the same way.
    for (; count < 2 * sizeof(uintptr_t); ++count) {
        char c = digits[count];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) break;
        value = value << 4 | uintptr_t(d);
    }
    if (count == 0) return;
    Value = reinterpret_cast<void*>(value);
}

} // namespace quarra
