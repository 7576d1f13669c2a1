// The JSON strings veltrane-cli writes, against nlohmann::json's dump of
// the same text with invalid UTF-8 replaced: the form it printed before.
#include "tools/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

class StringSink final : public cli::ByteSink {
public:
    void Write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

std::string Ours(const std::string& text)
{
    StringSink sink;
    cli::WriteJsonString(sink, text);
    return sink.text;
}

std::string Reference(const std::string& text)
{
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Hex(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15], out += ' ';
    return out;
}

TEST(JsonTextTest, NamedCases)
{
    const std::vector<std::string> cases = {
        "",
        "plain ASCII 0123 ~",
        "quote \" backslash \\ slash /",
        "\r\n\t\b\f",
        std::string("nul \0 inside", 12),
        "\x01\x1f\x7f",
        "方程系数为:\r\n   0.0000\r\n",
        "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",  // 2, 3, 4 bytes, U+10FFFF
        "\x80 lone continuation",
        "\xC0\xAF overlong slash",
        "\xE0\x80\xAF overlong",
        "\xED\xA0\x80 surrogate",
        "\xF4\x90\x80\x80 beyond U+10FFFF",
        "\xF5\xFF\xFE",
        "cut at the end \xE4\xB8",
        "cut inside \xE4\xB8"
        "A",
        "\xF0\x9F\x98"
        "x",
        "GBK \xD6\xD0\xCE\xC4 text",
    };
    for (const std::string& text : cases) EXPECT_EQ(Ours(text), Reference(text)) << Hex(text);
}

// Every string of one or two bytes, and every lead byte with every second
// byte before a choice of third and fourth bytes from each range's edges.
TEST(JsonTextTest, EveryShortByteSequence)
{
    for (int a = 0; a < 256; ++a) {
        const std::string one(1, static_cast<char>(a));
        ASSERT_EQ(Ours(one), Reference(one)) << Hex(one);
        for (int b = 0; b < 256; ++b) {
            const std::string two = one + static_cast<char>(b);
            ASSERT_EQ(Ours(two), Reference(two)) << Hex(two);
        }
    }
    const std::vector<char> edges = {'A', '\x7f', '\x80', '\x8f', '\x90', '\x9f', '\xa0', '\xbf', '\xc0', '\xff'};
    for (int a = 0xC0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            for (const char c : edges)
                for (const char d : edges) {
                    const std::string four = {static_cast<char>(a), static_cast<char>(b), c, d};
                    ASSERT_EQ(Ours(four), Reference(four)) << Hex(four);
                }
}

}  // namespace
