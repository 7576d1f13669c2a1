#pragma once
// Splits a text into fields at the bytes of a delimiter set. Bytes are taken
// one by one by their unsigned value; a multi-byte character is no unit.

#include "base/String.h"

#include <bitset>

class CTextScanner {
public:
    explicit CTextScanner(const CString& text) : m_strText(text) {}

    // Adds every byte of delims to the set; bits already set stay set.
    void SetDelimiters(const CString& delims);

    // Skips delimiters, then delivers the longest run of other bytes.
    // FALSE, with an empty token, once the end of the text is reached.
    bool NextToken(CString& token);

private:
    bool IsDelimiter(char byte) const { return m_delimSet[static_cast<unsigned char>(byte)]; }

    CString m_strText;
    std::bitset<256> m_delimSet;
    int m_nPos = 0;
};
