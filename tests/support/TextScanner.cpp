/*
 * Moves through the text in one direction, so a run of delimiters yields no empty field: split at
 * spaces, "a  b" gives "a", then "b", then false on each later call.
 */
#include "tests/support/TextScanner.h"

void CTextScanner::SetDelimiters(const CString& delims)
{
    for (int i = 0; i < delims.GetLength(); ++i) m_delimSet.set(static_cast<unsigned char>(delims[i]));
}

bool CTextScanner::NextToken(CString& token)
{
    token.Empty();
    const int length = m_strText.GetLength();
    while (m_nPos < length && IsDelimiter(m_strText[m_nPos])) ++m_nPos;
    if (m_nPos >= length) return false;
    const int start = m_nPos;
    while (m_nPos < length && !IsDelimiter(m_strText[m_nPos])) ++m_nPos;
    token = CString(m_strText.GetString() + start, static_cast<std::size_t>(m_nPos - start));
    return true;
}
