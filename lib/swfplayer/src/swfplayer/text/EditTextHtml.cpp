// The HTML layout of text fields: the tag reader, the stack of styles the tags push and their
// closing tags pop, style-sheet classes, and inline images.
#include "swfplayer/base/FlashHostInterface.h"
#include "swfplayer/builtins/ASTextFormat.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/BitmapCharacter.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/swf/RenderHandler.h"
#include "swfplayer/text/EditTextCharacter.h"
#include "swfplayer/text/FreeTypeGlyphProvider.h"

#include "quarra/video/ITexture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace swfplayer {

namespace {

// Sizes stay where glyph entries can hold their pixel size (twips).
constexpr int64_t kMaxSize = 65535 * 20;

// Takes 64 bits so that callers can add and multiply first and limit afterwards: 70000 pixels are
// 1400000 twips and come out as 1310700, and a negative size comes out as 0.
int32_t clampSize(int64_t twips) {
    return int32_t(std::clamp<int64_t>(twips, 0, kMaxSize));
}

// The leading integer of a text, 0 without one, held to the int32 range.
int64_t integerOf(const SwfString& text) {
    // The conversion stops at the first character that is no digit, so "12px" gives 12. The int32
    // limit leaves callers room to multiply by 20, or by a style's size, in 64 bits without
    // overflow.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return std::clamp<long long>(v, INT32_MIN, INT32_MAX);
}

// The characters read as hexadecimal digits, the last one lowest; any other character is a 0
// digit that still takes its place.
SwfColor colorFromHex(const char* digits, int32_t count) {
    // "FF8000" gives red 255, green 128, blue 0. Shorter text fills from the low end, so "FF" is
    // pure blue; of longer text the last six digits count, as the higher bits are shifted out or
    // dropped.
    uint32_t value = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char c = digits[i];
        uint32_t d = 0;
        if (c >= '0' && c <= '9') d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
        value = value * 16 + d;
    }
    return SwfColor{uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value), 255};
}

// A font of the field's player with the style of the format's font; the caller sets what
// differs. Without outlines or a code table its glyphs come from the device font of its name.
SwfPtr<FontDefinition> derivedFont(SwfPlayer* player, const TextRunStyle& style) {
    // Styles share their font by pointer, so setting bold or a name on the existing font would
    // also change the enclosing styles and the field's own font. Callers therefore change only the
    // new font made here.
    SwfPtr<FontDefinition> font(new FontDefinition(player));
    if (style.font) font->copyStyleFrom(*style.font);
    return font;
}

// Changes only what the class names and leaves the rest of the format as inherited. Each font
// property derives from the format's current font, so family, style and weight build on one
// another in whatever order the entries come.
void applyClass(SwfPlayer* player, const StyleSheet::Properties& properties, TextRunStyle* format) {
    for (const auto& entry : properties) {
        const SwfString& name = entry.key;
        const SwfString& value = entry.value;
        if (name.equalsNoCase("font-family")) {
            format->font = derivedFont(player, *format);
            format->font->name = value;
        } else if (name.equalsNoCase("color")) {
            const int32_t n = value.length();
            // The first character is skipped as the '#', whatever it is: "#FF0000" gives red. An
            // empty value or a single character gives black.
            format->color = n > 1 ? colorFromHex(value.c_str() + 1, n - 1) : colorFromHex("", 0);
        } else if (name.equalsNoCase("font-size")) {
            format->size = clampSize(integerOf(value) * 20);
        } else if (name.equalsNoCase("font-style")) {
            format->font = derivedFont(player, *format);
            // Any value other than "italic" turns the slant off, so a class can also undo what an
            // outer style set. Weight and underline below work the same way.
            format->font->italic = value.equals("italic") ? 1 : 0;
        } else if (name.equalsNoCase("font-weight")) {
            format->font = derivedFont(player, *format);
            format->font->bold = value.equals("bold") ? 1 : 0;
        } else if (name.equalsNoCase("text-decoration")) {
            format->underline = value.equals("underline") ? 1 : 0;
        }
    }
}

} // namespace

bool parseHtmlTag(const char* text, int32_t length, HtmlAttributes* map) {
    if (!text || length <= 0 || !map) return false;
    if (text[0] == '/') return false;
    const char* end = text + length;
    // The space is tried first because a '/' may belong to an attribute value such as an image
    // path; the '/' only ends the name of a tag without spaces, so "br/" is read as "br".
    const char* nameEnd = static_cast<const char*>(std::memchr(text, ' ', size_t(length)));
    if (!nameEnd) nameEnd = static_cast<const char*>(std::memchr(text, '/', size_t(length)));
    if (!nameEnd) nameEnd = end;
    map->set(SwfString("name"), SwfString(text, int32_t(nameEnd - text)));

    const char* at = text;
    while (at < end) {
        // In "font color='#FF0000' size='12'" the first '=' leads back to the name "color" and on
        // to its quoted value; the search then resumes behind the closing quote and finds "size".
        const char* equals = static_cast<const char*>(std::memchr(at, '=', size_t(end - at)));
        if (!equals) break;
        // The name runs back to the nearest space, or to the start of the tag.
        const char* nameStart = equals;
        while (nameStart > text && nameStart[-1] != ' ') --nameStart;
        const char* open = equals + 1;
        while (open < end && *open != '"' && *open != '\'') ++open;
        if (open >= end) return false;
        const char* close = static_cast<const char*>(std::memchr(open + 1, *open, size_t(end - open - 1)));
        if (!close) return false;
        map->set(SwfString(nameStart, int32_t(equals - nameStart)),
                 SwfString(open + 1, int32_t(close - open - 1)));
        // Resuming behind the closing quote keeps a '=' inside a value from being taken for
        // another attribute.
        at = close + 1;
    }
    return true;
}

// Walks the text once, switching between plain stretches, which go to layoutText in the style on
// top of the stack, and tags, which push a changed copy of that style, pop one or place an image.
// Tag names are compared in lower case, and an unknown opening tag changes nothing.
void EditTextCharacter::layoutHtml() {
    if (text_.empty() || !definition_) return;
    SwfPlayer* player = getPlayer();

    SwfPtr<StyleSheet> sheet;
    ASValue member;
    if (getMember(SwfString("styleSheet"), &member)) {
        // The member can hold any script value, so its class is checked before the cast. Without a
        // style sheet the layout goes on and class attributes have no effect.
        ASObject* object = member.getObject();
        if (object && object->isA(CLASS_STYLE_SHEET)) sheet = static_cast<StyleSheet*>(object);
    }

    SwfArray<TextRunStyle> stack;
    // The field's own format lies at the bottom and is never popped, so the stack always has a
    // style to read, even after surplus closing tags.
    TextRunStyle bottom;
    bottom.font = font;
    bottom.size = int32_t(fontHeight);
    bottom.color = textColor;
    stack.pushBack(bottom);
    int32_t paragraphs = 0;

    // These pointers go into the buffer of text_ itself, so nothing called from the loop may
    // change text_ before it ends.
    const char* text = text_.c_str();
    const char* end = text + text_.length();
    const char* at = text;
    while (at < end) {
        if (*at != '<') {
            const char* next = static_cast<const char*>(std::memchr(at, '<', size_t(end - at)));
            if (!next) next = end;
            const TextRunStyle top = stack.back();
            layoutText(SwfString(at, int32_t(next - at)), top, true);
            at = next;
            continue;
        }
        const char* close = static_cast<const char*>(std::memchr(at + 1, '>', size_t(end - at - 1)));
        if (!close) return;
        const char* tag = at + 1;
        const int32_t tagLength = int32_t(close - tag);
        at = close + 1;
        if (tagLength > 0 && tag[0] == '/') {
            // The closing tag's name is not compared; it takes off the latest style. A bold word
            // in a paragraph takes the stack from 1 to 2 to 3 entries and back to 1.
            if (stack.size() > 1) stack.popBack();
            continue;
        }

        HtmlAttributes attributes;
        // The result is not needed: the name is stored before the attributes are read, so a tag
        // with a malformed attribute still applies with those read up to there. An empty tag
        // stores no name and is skipped below.
        parseHtmlTag(tag, tagLength, &attributes);
        SwfString name;
        if (!attributes.get(SwfString("name"), &name)) continue;
        TextRunStyle format = stack.back();
        SwfString value;
        // Works on the copy in format, before it is pushed. If the class is missing or unknown,
        // the copy is pushed unchanged, so that the closing tag still has an entry to pop.
        auto applyStyleClass = [&] {
            if (!sheet || !attributes.get(SwfString("class"), &value)) return;
            if (const StyleSheet::Properties* properties = sheet->findClass(value))
                applyClass(player, *properties, &format);
        };

        if (name.equals("p")) {
            applyStyleClass();
            stack.pushBack(format);
            // The line break goes before every paragraph but the first, so the text does not begin
            // with an empty line. It is laid out in the new paragraph's style, which has just been
            // pushed.
            if (paragraphs++ > 0) layoutText(SwfString("\n"), stack.back(), false);
        } else if (name.equals("span")) {
            applyStyleClass();
            stack.pushBack(format);
        } else if (name.equals("font")) {
            if (attributes.get(SwfString("face"), &value)) {
                format.font = derivedFont(player, format);
                format.font->name = value;
            }
            if (attributes.get(SwfString("color"), &value) && !value.empty()) {
                // Without a '#' the value is read as one decimal number holding red, green and
                // blue from high to low: "16711680" is red and "255" is blue.
                if (value.c_str()[0] == '#') {
                    format.color = colorFromHex(value.c_str() + 1, value.length() - 1);
                } else {
                    const uint32_t n = uint32_t(std::strtoll(value.c_str(), nullptr, 10));
                    format.color = SwfColor{uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 255};
                }
            }
            if (attributes.get(SwfString("size"), &value) && !value.empty()) {
                // Relative sizes count from the enclosing style, in twips. With 240 on top, "150%"
                // gives 360, "+2" gives 280, "-2" gives 200 and "12" gives 240 again. A plain
                // number that is 0, negative or unreadable keeps the enclosing size.
                const int64_t top = stack.back().size;
                if (std::memchr(value.c_str(), '%', size_t(value.length()))) {
                    const int64_t percent = integerOf(SwfString(value.c_str(), value.length() - 1));
                    format.size = clampSize(top * percent / 100);
                } else if (value.c_str()[0] == '+') {
                    format.size = clampSize(top + integerOf(SwfString(value.c_str() + 1)) * 20);
                } else if (value.c_str()[0] == '-') {
                    format.size = clampSize(top - integerOf(SwfString(value.c_str() + 1)) * 20);
                } else if (const int64_t pixels = integerOf(value); pixels > 0) {
                    format.size = clampSize(pixels * 20);
                }
            }
            stack.pushBack(format);
        } else if (name.equals("b") || name.equals("i")) {
            // Deriving from the format's font, which may already be a derived one, is what lets
            // bold and italic tags nest.
            format.font = derivedFont(player, format);
            if (name.equals("b")) format.font->bold = 1;
            else format.font->italic = 1;
            stack.pushBack(format);
        } else if (name.equals("u")) {
            format.underline = 1;
            stack.pushBack(format);
        } else if (name.equals("img")) {
            SwfString source, width, height;
            attributes.get(SwfString("src"), &source);
            attributes.get(SwfString("width"), &width);
            attributes.get(SwfString("height"), &height);
            // An image pushes no style. A missing width or height is an empty string, which reads
            // as 0 and so selects the bitmap's own measure.
            addInlineImage(source, int32_t(integerOf(width)), int32_t(integerOf(height)));
        }
    }
}

void EditTextCharacter::addInlineImage(const SwfString& source, int32_t width, int32_t height) {
    SwfPtr<BitmapInfo> bitmap;
    SwfRefCounted* exported = findExportedResource(source);
    // The cast also gives null when nothing was exported under the name, which leads to the host.
    // Once an exported bitmap is found the host is no longer asked, even if that bitmap has no
    // info to give.
    if (auto* definition = dynamic_cast<CharacterDefinition*>(exported); definition && definition->isA(DEF_BITMAP)) {
        bitmap = static_cast<BitmapCharacter*>(definition)->getBitmapInfo();
    } else if (FlashHostInterface* host = swf_get_host_interface()) {
        ImageSize size;
        size.width = width;
        size.height = height;
        if (quarra::ITexture* texture = host->loadImage(source.c_str(), &size)) {
            if (RenderHandler* handler = swf_get_render_handler()) {
                BitmapInfoDesc desc;
                handler->describeTexture(texture, &desc);
                bitmap = handler->createBitmapInfo(desc);
            }
            // The texture is dropped whether or not there was a render handler to make a bitmap
            // from it.
            texture->drop();
        }
    }
    if (!bitmap) return;
    // Replaced only after loading, so the host receives the size as the tag gave it, including 0.
    if (width <= 0) width = bitmap->getWidth();
    if (height <= 0) height = bitmap->getHeight();
    const float w = float(width) * 20.0f;
    const float h = float(height) * 20.0f;

    GlyphEntry entry;
    entry.kind = 2;
    entry.texture = bitmap;
    entry.advance = w;
    entry.rect[0] = 0;
    entry.rect[1] = w;
    entry.rect[2] = 0;
    entry.rect[3] = h;
    entry.pixelSize = 1024;
    entry.glyphIndex = -1;
    entry.code = 0xFFFF;

    TextRecord run;
    float y = laidOutHeight + h;
    if (!runs.empty()) {
        const float lastY = runs.back().yOffset;
        // An image taller than the line pushes the line's baseline down. With laidOutHeight 0 and
        // text at 240, a 20 pixel image gives 400, and every run at the end of the list that
        // shares 240 moves to 400. The exact comparison picks out the runs of that line. Otherwise
        // the image takes the existing baseline, as it also does when imagesWidthOnly is set.
        if (y > lastY && !imagesWidthOnly) {
            for (int32_t r = runs.size() - 1; r >= 0 && runs[r].yOffset == lastY; --r) runs[r].yOffset = y;
        } else {
            y = lastY;
        }
    }
    PlayerContext* context = getPlayer() ? getPlayer()->getContext() : nullptr;
    if (!context) context = PlayerContext::get();
    FreeTypeGlyphProvider* fonts = context ? context->getFontGlyphProvider() : nullptr;
    // Falls back to 1 when there is no glyph provider or its scale is not positive, so the run
    // height below never becomes 0.
    const float scale = fonts && fonts->getScale() > 0 ? fonts->getScale() : 1.0f;
    // A negative indent can cancel the left margin but not move the image left of the field's
    // edge.
    run.xOffset = lineWidth + std::max(0.0f, leftMargin + indent);
    run.yOffset = y;
    run.hasFont = 0;
    run.color = SwfColor{255, 255, 255, 255};
    run.underline = 0;
    run.height = 1024.0f * scale;
    run.hasXOffset = run.hasYOffset = 1;
    run.glyphs.pushBack(entry);
    runs.pushBack(run);
    // Moves the start of whatever is placed by lineWidth next: a second image on this line begins
    // where this one ends.
    lineWidth += w;
}

} // namespace swfplayer
