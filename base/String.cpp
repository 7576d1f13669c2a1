/*
 * The parts of CString that read the installed string table, format text in two passes and trim it
 * in place.
 */
#include "base/String.h"

#include "base/CLocale.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace {

StringTable g_stringTable = nullptr;

}  // namespace

StringTable SetStringTable(StringTable table)
{
    const StringTable previous = g_stringTable;
    g_stringTable = table;
    return previous;
}

BOOL CString::LoadString(int id)
{
    const char* text = g_stringTable ? g_stringTable(id) : nullptr;
    if (text == nullptr) return FALSE;
    m_bytes = text;
    return TRUE;
}

void CString::Format(const char* format, ...)
{
    ScopedCLocale cLocale;
    va_list args;
    va_start(args, format);
    va_list measure;
    // Measuring uses up its own copy, since a va_list cannot be read twice.
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed < 0) {  // an encoding error of the format itself
        va_end(args);
        m_bytes.clear();
        return;
    }
    std::string out(static_cast<std::size_t>(needed), '\0');
    // The extra byte is the terminating NUL, written over the string's own.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    // Replaced only now, so an argument may point into this string's old bytes.
    m_bytes = std::move(out);
}

CString& CString::TrimLeft()
{
    std::size_t first = 0;
    while (first < m_bytes.size() && IsWhiteSpace(static_cast<unsigned char>(m_bytes[first]))) ++first;
    m_bytes.erase(0, first);
    return *this;
}

CString& CString::TrimRight()
{
    // An all-blank text stops at end 0 and becomes empty.
    std::size_t end = m_bytes.size();
    while (end > 0 && IsWhiteSpace(static_cast<unsigned char>(m_bytes[end - 1]))) --end;
    m_bytes.resize(end);
    return *this;
}
