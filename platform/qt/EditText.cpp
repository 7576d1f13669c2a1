#include "platform/qt/EditText.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qthost {

// Matrices are ASCII: their texts go straight between the bytes and the
// UTF-16 units, sixteen at a time, in one pass that measures and one that
// writes. Any other text takes Qt's own conversion.

namespace {

// The document's own text: blocks end in a paragraph separator, and a few
// other units stand for a line break or a blank, as toPlainText has them.
bool IsLineEnd(char16_t u)
{
    return u == u'\n' || u == 0x2029 || u == 0x2028 || u == 0xFDD0 || u == 0xFDD1;
}

// The bytes of unit p[i] (and of p[i + 1] when the two are a surrogate
// pair, which then sets pair); as Qt's toUtf8 writes them, a surrogate
// without its partner as "?".
std::size_t EncodeUnit(const char16_t* p, std::size_t i, std::size_t n, char* out, bool& pair)
{
    const char16_t u = p[i];
    pair = false;
    if (IsLineEnd(u)) {
        out[0] = '\r';
        out[1] = '\n';
        return 2;
    }
    if (u == 0x00A0) {
        out[0] = ' ';
        return 1;
    }
    if (u < 0x80) {
        out[0] = static_cast<char>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<char>(0xC0 | (u >> 6));
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
        if (u <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            out[0] = static_cast<char>(0xF0 | (c >> 18));
            out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[3] = static_cast<char>(0x80 | (c & 0x3F));
            pair = true;
            return 4;
        }
        out[0] = '?';
        return 1;
    }
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
}

#if defined(__SSE2__)
// Sixteen units below 0x80, none a line feed: all, at once, or 0.
int PlainBlock(const char16_t* p, __m128i& low, __m128i& high)
{
    low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i lf = _mm_set1_epi16('\n');
    const __m128i wide = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i odd = _mm_or_si128(_mm_or_si128(_mm_and_si128(low, wide), _mm_and_si128(high, wide)),
                                     _mm_or_si128(_mm_cmpeq_epi16(low, lf), _mm_cmpeq_epi16(high, lf)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(odd, _mm_setzero_si128())) == 0xFFFF ? 16 : 0;
}
#endif

// Walks the units, writing their bytes when out is not null; returns how
// many bytes they make.
std::size_t UnitsToBytes(const char16_t* p, std::size_t n, char* out)
{
    std::size_t bytes = 0;
    std::size_t i = 0;
    char scratch[4];
    while (i < n) {
#if defined(__SSE2__)
        if (i + 16 <= n) {
            __m128i low, high;
            if (PlainBlock(p + i, low, high)) {
                if (out) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + bytes), _mm_packus_epi16(low, high));
                bytes += 16;
                i += 16;
                continue;
            }
        }
#endif
        bool pair = false;
        const std::size_t length = EncodeUnit(p, i, n, out ? out + bytes : scratch, pair);
        bytes += length;
        i += pair ? 2 : 1;
    }
    return bytes;
}

}  // namespace

CString EditTextToBytes(const QString& documentText)
{
    const auto* units = reinterpret_cast<const char16_t*>(documentText.constData());
    const auto length = static_cast<std::size_t>(documentText.size());
    std::string out(UnitsToBytes(units, length, nullptr), '\0');
    UnitsToBytes(units, length, out.data());
    return CString(std::move(out));
}

namespace {

struct ByteCensus {
    bool ascii = true;
    std::size_t pairs = 0;  // "\r\n"
};

ByteCensus CountBytes(const char* p, std::size_t n)
{
    ByteCensus census;
    unsigned char any = 0;
    for (std::size_t i = 0; i < n; ++i) {
        any |= static_cast<unsigned char>(p[i]);
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ++census.pairs;
    }
    census.ascii = (any & 0x80) == 0;
    return census;
}

#if defined(__SSE2__)
ByteCensus CountBytesSse2(const char* p, std::size_t n)
{
    ByteCensus census;
    std::size_t i = 0;
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    __m128i all = _mm_setzero_si128();
    bool lastWasReturn = false;
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        all = _mm_or_si128(all, bytes);
        const unsigned returns = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
        const unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
        // a return at bit k pairs with a feed at bit k + 1, or the block
        // before ended in a return and this one starts with a feed
        census.pairs += static_cast<std::size_t>(__builtin_popcount((returns << 1) & feeds));
        if (lastWasReturn && (feeds & 1u)) ++census.pairs;
        lastWasReturn = (returns & 0x8000u) != 0;
    }
    if (lastWasReturn && i < n && p[i] == '\n') ++census.pairs;
    const ByteCensus tail = CountBytes(p + i, n - i);
    census.pairs += tail.pairs;
    census.ascii = _mm_movemask_epi8(all) == 0 && tail.ascii;
    return census;
}
#endif

// Bytes below 0x80 to units, "\r\n" as "\n" and a lone "\r" as "\n".
void WidenWithoutReturns(const char* p, std::size_t n, char16_t* out)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
            out += 16;
            i += 16;
            continue;
        }
        for (const std::size_t stop = i + 16; i < stop; ++i) {
            if (p[i] != '\r')
                *out++ = static_cast<unsigned char>(p[i]);
            else if (i + 1 == n || p[i + 1] != '\n')
                *out++ = u'\n';
        }
    }
#endif
    for (; i < n; ++i) {
        if (p[i] != '\r')
            *out++ = static_cast<unsigned char>(p[i]);
        else if (i + 1 == n || p[i + 1] != '\n')
            *out++ = u'\n';
    }
}

}  // namespace

QString EditTextFromBytes(std::string_view bytes)
{
    if (bytes.empty()) return QString();
#if defined(__SSE2__)
    const ByteCensus census = CountBytesSse2(bytes.data(), bytes.size());
#else
    const ByteCensus census = CountBytes(bytes.data(), bytes.size());
#endif
    if (census.ascii) {
        QString text(static_cast<qsizetype>(bytes.size() - census.pairs), Qt::Uninitialized);
        WidenWithoutReturns(bytes.data(), bytes.size(), reinterpret_cast<char16_t*>(text.data()));
        return text;
    }
    // A carriage return is one byte in UTF-8 and one unit in UTF-16, and
    // never part of another character: the same rule on the units.
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QChar* units = text.data();
    const qsizetype length = text.size();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < length; ++i) {
        QChar c = units[i];
        if (c == u'\r') {
            if (i + 1 < length && units[i + 1] == u'\n') continue;
            c = u'\n';
        }
        units[kept++] = c;
    }
    text.truncate(kept);
    return text;
}

}  // namespace qthost
