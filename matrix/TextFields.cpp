/*
 * Splits text into delimiter-separated fields and converts them to doubles without copying. A
 * 256-entry table tells whether a byte is a delimiter; the cursor and the converter both scan with
 * it, skipping delimiter runs before each field. The set also records whether a number could
 * contain a delimiter, which decides how the converter finds a field's end.
 */
#include "matrix/TextFields.h"

#include "base/String.h"
#include "matrix/NumberText.h"

#include <climits>

namespace textform {

DelimiterSet::DelimiterSet(std::string_view delims)
{
    for (const char byte : delims) m_table[static_cast<unsigned char>(byte)] = true;
    // With "," as delimiter the shortcut in ReadRealFields stays open; with "e" it closes, because
    // "1e5" must split into "1" and "5".
    for (const char byte : std::string_view("0123456789.+-eEdD"))
        if (Has(byte)) m_sparesNumbers = false;
}

bool FieldCursor::Next(std::string_view& field)
{
    while (m_pos != m_last && m_delimiters.Has(*m_pos)) ++m_pos;
    if (m_pos == m_last) {
        field = {};
        return false;
    }
    const char* start = m_pos;
    while (m_pos != m_last && !m_delimiters.Has(*m_pos)) ++m_pos;
    field = std::string_view(start, static_cast<std::size_t>(m_pos - start));
    return true;
}

int CountFields(const char* first, const char* last, const DelimiterSet& delimiters)
{
    FieldCursor cursor(first, last, delimiters);
    std::string_view field;
    int count = 0;
    while (count < INT_MAX && cursor.Next(field)) ++count;
    return count;
}

void ReadRealFields(const char* first, const char* last, const DelimiterSet& delimiters, double* out, int count)
{
    const char* p = first;
    for (int k = 0; k < count; ++k) {
        while (p != last && delimiters.Has(*p)) ++p;
        if (p == last) return;
        // White space that is not a delimiter may open a field; ReadRealPrefix does not take that,
        // so TextToReal handles it.
        if (delimiters.SparesNumbers() && !CString::IsWhiteSpace(static_cast<unsigned char>(*p))) {
            // The number cannot run into a delimiter: read it first, then
            // pass over whatever else the field holds.
            const char* stop = p;
            out[k] = numtext::ReadRealPrefix(p, last, stop);
            p = stop;
            while (p != last && !delimiters.Has(*p)) ++p;
        } else {
            const char* start = p;
            while (p != last && !delimiters.Has(*p)) ++p;
            out[k] = numtext::TextToReal(std::string_view(start, static_cast<std::size_t>(p - start)));
        }
    }
}

}  // namespace textform
