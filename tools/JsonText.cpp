#include "tools/JsonText.h"

#include <cstdint>

namespace cli {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The number of bytes of a valid UTF-8 character starting at text[i] (a
// lead byte at or above 0x80). When there is none, 0, and skip is the
// length of the longest start of a valid character found there (at least
// one byte): that much becomes one U+FFFD.
std::size_t SequenceLength(std::string_view text, std::size_t i, std::size_t& skip)
{
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        skip = 1;
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size()) {
            skip = k;
            return 0;
        }
        const auto byte = static_cast<std::uint8_t>(text[i + k]);
        const std::uint8_t from = k == 1 ? low : 0x80;
        const std::uint8_t to = k == 1 ? high : 0xBF;
        if (byte < from || byte > to) {
            skip = k;
            return 0;
        }
    }
    return length;
}

void WriteEscape(ByteSink& out, std::uint8_t byte)
{
    switch (byte) {
    case '"': out.Write("\\\""); return;
    case '\\': out.Write("\\\\"); return;
    case '\b': out.Write("\\b"); return;
    case '\f': out.Write("\\f"); return;
    case '\n': out.Write("\\n"); return;
    case '\r': out.Write("\\r"); return;
    case '\t': out.Write("\\t"); return;
    default: {
        constexpr char kHex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
        out.Write(std::string_view(escape, sizeof escape));
    }
    }
}

}  // namespace

void WriteJsonString(ByteSink& out, std::string_view text)
{
    out.Write("\"");
    std::size_t run = 0;  // start of the bytes that go out unchanged
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
            ++i;
            continue;
        }
        if (byte >= 0x80) {
            std::size_t skip = 0;
            if (const std::size_t length = SequenceLength(text, i, skip)) {
                i += length;
                continue;
            }
            out.Write(text.substr(run, i - run));
            out.Write(kReplacement);
            i += skip;
        } else {
            out.Write(text.substr(run, i - run));
            WriteEscape(out, byte);
            ++i;
        }
        run = i;
    }
    out.Write(text.substr(run));
    out.Write("\"");
}

}  // namespace cli
