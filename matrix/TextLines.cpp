/*
 * Finds the rows of a matrix text in place. IndexLines makes one pass that counts the rows and
 * notes where each share begins; a LineWalker started at such a point then yields the trimmed
 * lines one by one. Both find line ends through FindLineBreak, so they agree on where a row stops.
 */
#include "matrix/TextLines.h"

#include "base/String.h"
#include "matrix/Cancellation.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textform {

namespace {

bool IsWhiteSpace(char byte)
{
    return CString::IsWhiteSpace(static_cast<unsigned char>(byte));
}

}  // namespace

const char* FindLineBreak(const char* first, const char* last)
{
#if defined(__SSE2__)
    // Sixteen bytes at a time over the long lines of a large matrix.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (last - first >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        // Bit k of the mask stands for byte k, so the lowest set bit is the earliest break: hits
        // 0b1000 gives first + 3.
        if (hits != 0) return first + __builtin_ctz(static_cast<unsigned>(hits));
        first += 16;
    }
#endif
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
        // With shareBytes 100 and lines at offsets 0, 60 and 120, shares start at 0 and 120, and
        // the next not before 220.
        if (offset >= nextShare) {
            ThrowIfCancelled();  // once a share of text
            index.shares.push_back({index.rows, start});
            nextShare = offset + shareBytes;
        }
        ++index.rows;
        p = FindLineBreak(p, last);
    }
    return index;
}

// Leaves m_pos on the break after the line, which the next call skips.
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
