#pragma once
// The fields of a piece of text, split at the bytes of a delimiter set and
// read in place: no field is copied.

#include <string_view>

namespace textform {

class DelimiterSet {
public:
    explicit DelimiterSet(std::string_view delims);

    bool Has(char byte) const { return m_table[static_cast<unsigned char>(byte)]; }

    // True when no delimiter byte can be part of a number, so that a number
    // may be read before the end of its field is known.
    bool SparesNumbers() const { return m_sparesNumbers; }

private:
    bool m_table[256] = {};
    bool m_sparesNumbers = true;
};

// Delivers the fields of [first, last) one after another: runs of
// delimiters separate, and delimiters at either end give no field.
class FieldCursor {
public:
    FieldCursor(const char* first, const char* last, const DelimiterSet& delimiters)
        : m_pos(first), m_last(last), m_delimiters(delimiters)
    {
    }

    bool Next(std::string_view& field);

private:
    const char* m_pos;
    const char* m_last;
    const DelimiterSet& m_delimiters;
};

int CountFields(const char* first, const char* last, const DelimiterSet& delimiters);

// Converts the first fields of [first, last), up to count of them, into
// out[0], out[1], ...; elements for which the text has no field keep their
// value.
void ReadRealFields(const char* first, const char* last, const DelimiterSet& delimiters, double* out, int count);

}  // namespace textform
