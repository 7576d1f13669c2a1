#pragma once
// Conversions between matrix fields and numbers, independent of the process
// locale: a decimal point is always ".", never ",".

#include "base/CLocale.h"

#include <string>
#include <string_view>

namespace numtext {

// The C library's atof in the "C" locale: leading white space, an optional
// sign, digits with at most one ".", at least one digit, and an optional
// exponent (e, E, d or D, optional sign, digits). The longest such prefix is
// converted, correctly rounded; the rest is ignored; no prefix gives 0.0.
// Beyond the range of double: +-infinity; too small: a subnormal or +-0.
double TextToReal(std::string_view field);

// The C library's atoi: leading white space, optional sign, digits; no digit
// gives 0. Values beyond int saturate at its limits instead of wrapping.
int TextToCount(std::string_view field);

// Appends value as the C format "%9.4f" writes it in the "C" locale. Hold a
// FixedFormatter while formatting many values: it switches the locale once.
class FixedFormatter {
public:
    void Append(std::string& out, double value) const;

private:
    ScopedCLocale m_cLocale;
};

}  // namespace numtext
