// The text form of a matrix: ParseText and FormatText.
#include "matrix/Cancellation.h"
#include "matrix/MatrixTextReader.h"
#include "matrix/MatrixTextWriter.h"
#include "matrix/NumberText.h"
#include "matrix/RealMatrix.h"
#include "matrix/TextFields.h"
#include "matrix/TextLines.h"

#include <cassert>
#include <climits>
#include <new>
#include <string>

BOOL CRealMatrix::ParseText(const CString& text, const CString& delims, BOOL byLines)
{
    if (text.IsEmpty()) return FALSE;
    return byLines ? ParseLines(text, delims) : ParseFlat(text, delims);
}

BOOL CRealMatrix::ParseLines(const CString& text, const CString& delims)
{
    // Any run of line ends separates two lines, so empty lines vanish; a line
    // of nothing but white space ends the matrix.
    const std::string_view bytes = text;
    const textform::LineIndex lines = textform::IndexLines(bytes, textform::kReadShareBytes);
    // No matrix can have more rows than an int counts: refused as too large
    // for memory (such a text alone exceeds 4 GB).
    if (lines.rows > static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
    m_nRowCount = static_cast<int>(lines.rows);

    // The first line fixes the column count; its fields are counted untrimmed,
    // so a lone tab between two delimiters is a column. No line: 0 columns.
    const textform::DelimiterSet delimiters(delims);
    const char* const last = bytes.data() + bytes.size();
    m_nColCount = 0;
    if (lines.rows > 0) {
        const textform::Line first = textform::LineWalker(lines.shares.front().text, last).Next();
        m_nColCount = textform::CountFields(first.first, first.last, delimiters);
    }
    if (!Resize(m_nRowCount, m_nColCount)) return FALSE;
    // Surplus fields would be refused by SetAt; they are not converted.
    if (m_nColCount > 0)
        textform::ReadRows(lines, last, delimiters, m_pElements, static_cast<std::size_t>(m_nColCount));
    return TRUE;
}

BOOL CRealMatrix::ParseFlat(const CString& text, const CString& delims)
{
    const std::string_view bytes = text;
    const textform::DelimiterSet delimiters(delims);
    textform::FieldCursor fields(bytes.data(), bytes.data() + bytes.size(), delimiters);
    std::string_view field;  // empty where the text has no field
    fields.Next(field);
    m_nRowCount = numtext::TextToCount(field);
    fields.Next(field);
    m_nColCount = numtext::TextToCount(field);
    if (!Resize(m_nRowCount, m_nColCount)) return FALSE;
    if (ElementCount() == 0) return TRUE;  // every store would be refused

    int r = 0;
    int c = 0;
    constexpr unsigned kCheckEvery = 1U << 16;  // fields between two cancel checks
    unsigned unchecked = 0;
    ThrowIfCancelled();
    while (fields.Next(field)) {
        if (++unchecked == kCheckEvery) {
            unchecked = 0;
            ThrowIfCancelled();
        }
        SetAt(r, c, numtext::TextToReal(field));
        if (++c == m_nColCount) {
            c = 0;
            if (++r == m_nRowCount) break;  // later fields are not read
        }
    }
    return TRUE;
}

CString CRealMatrix::FormatText(const CString& delims, BOOL byLines) const
{
    if (m_nRowCount <= 0) return CString();
    const auto rows = static_cast<std::size_t>(m_nRowCount);
    if (m_nColCount <= 0) {
        // Rows without columns: only the line breaks between them, as long
        // as a CString can count them.
        if (byLines && rows - 1 > textform::kLongestText / 2) throw std::bad_alloc();
        std::string out;
        if (byLines)
            for (std::size_t i = 1; i < rows; ++i) out += "\r\n";
        return CString(std::move(out));
    }
    assert(m_pElements != nullptr && "FormatText of a matrix whose Resize failed");
    return CString(textform::WriteElements(m_pElements, rows, static_cast<std::size_t>(m_nColCount), delims.str(),
                                           byLines != FALSE));
}
