#include "matrix/TextLines.h"

#include "platform/core/String.h"

#include <cstdint>
#include <cstring>

namespace textform {

namespace {

bool IsWhiteSpace(char byte) { return CString::IsWhiteSpace(static_cast<unsigned char>(byte)); }

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Non-zero when one of the eight bytes of word equals byte.
std::uint64_t HasByte(std::uint64_t word, unsigned char byte)
{
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
}

}  // namespace

const char* FindLineBreak(const char* first, const char* last)
{
    // Eight bytes at a time over the long lines of a large matrix.
    while (last - first >= 8) {
        std::uint64_t word;
        std::memcpy(&word, first, sizeof word);
        if (HasByte(word, '\n') | HasByte(word, '\r')) break;
        first += 8;
    }
    while (first != last && !IsLineBreak(*first)) ++first;
    return first;
}

LineIndex IndexLines(std::string_view text, std::size_t shareBytes)
{
    LineIndex index;
    const char* p = text.data();
    const char* const last = p + text.size();
    const char* const begin = p;
    std::size_t nextShare = 0;  // offset in text
    for (;;) {
        while (p != last && IsLineBreak(*p)) ++p;
        if (p == last) break;
        const char* start = p;
        while (p != last && IsWhiteSpace(*p) && !IsLineBreak(*p)) ++p;
        if (p == last || IsLineBreak(*p)) break;  // nothing but white space: the matrix ends
        const auto offset = static_cast<std::size_t>(start - begin);
        if (offset >= nextShare) {
            index.shares.push_back({index.rows, start});
            nextShare = offset + shareBytes;
        }
        ++index.rows;
        p = FindLineBreak(p, last);
    }
    return index;
}

Line LineWalker::Next()
{
    while (m_pos != m_last && IsLineBreak(*m_pos)) ++m_pos;
    const char* first = m_pos;
    const char* end = FindLineBreak(m_pos, m_last);
    m_pos = end;
    while (first != end && IsWhiteSpace(*first)) ++first;
    while (end != first && IsWhiteSpace(end[-1])) --end;
    return {first, end};
}

}  // namespace textform
