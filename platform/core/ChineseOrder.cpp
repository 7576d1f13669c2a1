#include "platform/core/ChineseOrder.h"

#include <algorithm>
#include <iconv.h>

namespace {

// Bytes of the UTF-8 character that starts with b (1 for a stray byte).
std::size_t CharacterLength(unsigned char b)
{
    if (b >= 0xF0 && b <= 0xF7) return 4;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xC0 && b <= 0xDF) return 2;
    return 1;
}

class Converter {
public:
    // The C library's own converter: no locale and no data file of ours.
    Converter() : m_cd(iconv_open("CP936", "UTF-8")) {}
    ~Converter()
    {
        if (Usable()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open reports failure as (iconv_t)-1.
    bool Usable() const { return m_cd != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)

    // Appends the code page bytes of one character; false when it has none.
    bool Append(std::string_view character, std::string& out)
    {
        char buffer[8];
        char* in = const_cast<char*>(character.data());
        std::size_t inLeft = character.size();
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);  // a fresh state for every character
        if (iconv(m_cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return false;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        return true;
    }

private:
    iconv_t m_cd;
};

}  // namespace

std::string ChineseSortKey(std::string_view utf8)
{
    Converter converter;
    std::string key;
    key.reserve(utf8.size() + 4);
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = std::min(CharacterLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        const std::string_view character = utf8.substr(i, length);
        if (!converter.Usable() || !converter.Append(character, key)) {
            key += '\xFF';
            key.append(character);
        }
        i += length;
    }
    return key;
}

bool ChineseListLess(const CString& a, const CString& b)
{
    const std::string ka = ChineseSortKey(a.str());
    const std::string kb = ChineseSortKey(b.str());
    // As unsigned bytes: 0xB0 and above are the characters, after ASCII.
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}
