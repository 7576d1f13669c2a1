#include "matrix/NumberText.h"

#include "base/String.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace numtext {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the number that starts at text[0] (after white space and sign):
// the mantissa, and the exponent when it is well formed. 0 when no digit.
std::size_t UnsignedNumberLength(std::string_view text, bool& exponentIsD)
{
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) { ++i; ++digits; }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) { ++i; ++digits; }
    }
    if (digits == 0) return 0;
    exponentIsD = false;
    if (i < text.size()) {
        const char letter = text[i];
        if (letter == 'e' || letter == 'E' || letter == 'd' || letter == 'D') {
            std::size_t j = i + 1;
            if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
            if (j < text.size() && IsDigit(text[j])) {
                while (j < text.size() && IsDigit(text[j])) ++j;
                exponentIsD = (letter == 'd' || letter == 'D');
                i = j;
            }
        }
    }
    return i;
}

// The C library's conversion of a prefix already known to be well formed;
// used only where from_chars gives no value (beyond the range of double).
double ConvertWithCLibrary(std::string_view number)
{
    std::string copy(number);
    for (char& c : copy)
        if (c == 'd' || c == 'D') c = 'e';
    return strtod_l(copy.c_str(), nullptr, TheCLocale());
}

}  // namespace

double TextToReal(std::string_view field)
{
    std::size_t i = 0;
    while (i < field.size() && CString::IsWhiteSpace(static_cast<unsigned char>(field[i]))) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    const std::string_view rest = field.substr(i);
    bool exponentIsD = false;
    const std::size_t length = UnsignedNumberLength(rest, exponentIsD);
    if (length == 0) return 0.0;
    const std::string_view number = rest.substr(0, length);

    double value = 0.0;
    std::from_chars_result result{};
    if (exponentIsD) {
        char small[64];
        std::string large;
        char* first = small;
        if (length > sizeof small) {
            large.assign(number);
            first = large.data();
        } else {
            number.copy(small, length);
        }
        for (std::size_t k = 0; k < length; ++k)
            if (first[k] == 'd' || first[k] == 'D') first[k] = 'e';
        result = std::from_chars(first, first + length, value);
    } else {
        result = std::from_chars(number.data(), number.data() + length, value);
    }
    if (result.ec == std::errc::result_out_of_range) value = ConvertWithCLibrary(number);
    return negative ? -value : value;
}

int TextToCount(std::string_view field)
{
    std::size_t i = 0;
    while (i < field.size() && CString::IsWhiteSpace(static_cast<unsigned char>(field[i]))) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    long long magnitude = 0;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    while (i < field.size() && IsDigit(field[i])) {
        magnitude = magnitude * 10 + (field[i] - '0');
        if (magnitude > limit) magnitude = limit;  // saturate, keep scanning
        ++i;
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

void FixedFormatter::Append(std::string& out, double value) const
{
    // 1e308 with four decimals needs 314 bytes; this holds any double.
    char buffer[400];
    const int written = std::snprintf(buffer, sizeof buffer, "%9.4f", value);
    if (written > 0) out.append(buffer, static_cast<std::size_t>(written));
}

}  // namespace numtext
