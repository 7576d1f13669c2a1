#pragma once
// Conversions between matrix fields and numbers, independent of the process
// locale: a decimal point is always ".", never ",".

#include <cstddef>
#include <string>
#include <string_view>

namespace numtext {

// The C library's atof in the "C" locale: leading white space, an optional
// sign, digits with at most one ".", at least one digit, and an optional
// exponent (e, E, d or D, optional sign, digits). The longest such prefix is
// converted, correctly rounded; the rest is ignored; no prefix gives 0.0.
// Beyond the range of double: +-infinity; too small: a subnormal or +-0.
double TextToReal(std::string_view field);

// The same conversion for a field that starts at first, is not white space
// and may run on up to last: the number is read as far as it reaches and
// stop is left on the byte after it (on first when there is none). Equal to
// TextToReal of any field [first, end) that ends at or after stop.
double ReadRealPrefix(const char* first, const char* last, const char*& stop);

// The C library's atoi: leading white space, optional sign, digits; no digit
// gives 0. Values beyond int saturate at its limits instead of wrapping.
int TextToCount(std::string_view field);

// The C format "%9.4f" in the "C" locale: fixed notation, four decimals,
// right-aligned in at least nine bytes; each field's width known before it
// is written. Hold one while writing many fields.
class FixedFields {
public:
    FixedFields();

    // The number of bytes "%9.4f" writes for value.
    std::size_t Width(double value) const;

    // Writes exactly Width(value) bytes at out and returns the byte after
    // them; null, with the bytes undefined, if the text turned out to have
    // another width than foreseen (the tests show it never does; a caller
    // then formats with FixedFormatter).
    char* Write(char* out, double value) const;

private:
    std::size_t IntegerDigits(double magnitude) const;

    // m_atLeast[k]: the least magnitude whose text has more than k integer
    // digits, for k up to 15.
    const double* m_atLeast;
};

// Appends value as "%9.4f" writes it, without any foreseen width.
class FixedFormatter {
public:
    void Append(std::string& out, double value) const;
};

}  // namespace numtext
