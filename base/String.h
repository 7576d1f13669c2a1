#pragma once
// CString: the program's counted byte string. Texts are UTF-8 here and are
// handled byte by byte; nothing in this type knows about characters.

#include "base/Types.h"

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const char* text) : m_bytes(text ? text : "") {}  // NOLINT: text literals convert implicitly
    CString(const char* bytes, std::size_t count) : m_bytes(bytes, count) {}
    CString(std::string_view bytes) : m_bytes(bytes) {}        // NOLINT
    CString(std::string bytes) : m_bytes(std::move(bytes)) {}  // NOLINT

    int GetLength() const { return static_cast<int>(m_bytes.size()); }
    std::size_t size() const { return m_bytes.size(); }
    bool IsEmpty() const { return m_bytes.empty(); }
    void Empty() { m_bytes.clear(); }

    // Byte i, 0 <= i < GetLength(); unchecked: callers loop within the length.
    char GetAt(int i) const { return m_bytes[static_cast<std::size_t>(i)]; }
    char operator[](int i) const { return GetAt(i); }

    const char* GetString() const { return m_bytes.c_str(); }
    const std::string& str() const { return m_bytes; }
    std::string& str() { return m_bytes; }
    operator std::string_view() const { return m_bytes; }  // NOLINT

    CString& operator+=(const CString& other)
    {
        m_bytes += other.m_bytes;
        return *this;
    }
    CString& operator+=(const char* text)
    {
        if (text) m_bytes += text;
        return *this;
    }
    CString& operator+=(char byte)
    {
        m_bytes += byte;
        return *this;
    }
    friend CString operator+(CString left, const CString& right)
    {
        left += right;
        return left;
    }

    friend bool operator==(const CString& a, const CString& b) = default;
    friend std::strong_ordering operator<=>(const CString& a, const CString& b) = default;

    // printf rules of the C library in the "C" locale, whatever the process
    // locale is: "%f" always writes a decimal point, never a comma.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // White space is exactly blank, tab, line feed, vertical tab, form feed
    // and carriage return; bytes of 0x80 and above are never trimmed.
    static bool IsWhiteSpace(unsigned char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim()
    {
        TrimRight();
        return TrimLeft();
    }

    // Replaces the text by the string table's text number id; FALSE,
    // unchanged, when there is none or no table is installed.
    BOOL LoadString(int id);

private:
    std::string m_bytes;
};

// The string table that LoadString reads: the window layer installs the
// program's resources when it starts. Returns the table it replaces.
using StringTable = const char* (*)(int id);
StringTable SetStringTable(StringTable table);
