// The text form of a matrix: ParseText and FormatText.
#include "matrix/NumberText.h"
#include "matrix/RealMatrix.h"
#include "matrix/TextScanner.h"

#include <cassert>
#include <vector>

BOOL CRealMatrix::ParseText(const CString& text, const CString& delims, BOOL byLines)
{
    if (text.IsEmpty()) return FALSE;
    return byLines ? ParseLines(text, delims) : ParseFlat(text, delims);
}

BOOL CRealMatrix::ParseLines(const CString& text, const CString& delims)
{
    // Any run of line ends separates two lines, so empty lines vanish; a line
    // of nothing but white space ends the matrix.
    std::vector<CString> lines;
    CTextScanner lineScanner(text);
    lineScanner.SetDelimiters("\r\n");
    CString line;
    while (lineScanner.NextToken(line)) {
        line.Trim();
        if (line.IsEmpty()) break;
        lines.push_back(std::move(line));
    }
    m_nRowCount = static_cast<int>(lines.size());

    // The first line fixes the column count; its tokens are counted untrimmed,
    // so a lone tab between two delimiters is a column. No line: 0 columns.
    m_nColCount = 0;
    CString token;
    if (!lines.empty()) {
        CTextScanner counter(lines.front());
        counter.SetDelimiters(delims);
        int count = 0;
        while (counter.NextToken(token)) ++count;
        m_nColCount = count;
    }
    if (!Resize(m_nRowCount, m_nColCount)) return FALSE;

    for (int r = 0; r < m_nRowCount; ++r) {
        CTextScanner fields(lines[static_cast<std::size_t>(r)]);
        fields.SetDelimiters(delims);
        // Surplus fields would be refused by SetAt; they are not converted.
        for (int k = 0; k < m_nColCount && fields.NextToken(token); ++k) {
            token.Trim();
            SetAt(r, k, numtext::TextToReal(token));
        }
    }
    return TRUE;
}

BOOL CRealMatrix::ParseFlat(const CString& text, const CString& delims)
{
    CTextScanner scanner(text);
    scanner.SetDelimiters(delims);
    CString token;
    scanner.NextToken(token);
    token.Trim();
    m_nRowCount = numtext::TextToCount(token);
    scanner.NextToken(token);
    token.Trim();
    m_nColCount = numtext::TextToCount(token);
    if (!Resize(m_nRowCount, m_nColCount)) return FALSE;
    if (ElementCount() == 0) return TRUE;  // every store would be refused

    int r = 0;
    int c = 0;
    while (scanner.NextToken(token)) {
        token.Trim();
        SetAt(r, c, numtext::TextToReal(token));
        if (++c == m_nColCount) {
            c = 0;
            if (++r == m_nRowCount) break;  // later tokens are not read
        }
    }
    return TRUE;
}

CString CRealMatrix::FormatText(const CString& delims, BOOL byLines) const
{
    std::string out;
    if (m_nRowCount <= 0) return CString(std::move(out));
    const int rows = m_nRowCount;
    const int cols = m_nColCount > 0 ? m_nColCount : 0;
    assert((cols == 0 || m_pElements != nullptr) && "FormatText of a matrix whose Resize failed");
    out.reserve(static_cast<std::size_t>(rows) * (static_cast<std::size_t>(cols) * (10 + delims.size()) + 2));

    const numtext::FixedFormatter formatter;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            formatter.Append(out, GetAt(i, j));
            const bool last = byLines ? j == cols - 1 : (i == rows - 1 && j == cols - 1);
            if (!last) out += delims.str();
        }
        if (byLines && i != rows - 1) out += "\r\n";
    }
    return CString(std::move(out));
}
