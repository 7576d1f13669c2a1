#include "matrix/NumberText.h"

#include "base/CLocale.h"
#include "base/String.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace numtext {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The C library's conversion of a number already known to be well formed;
// used only where from_chars gives no value (beyond the range of double).
double ConvertWithCLibrary(const char* first, const char* last)
{
    std::string copy(first, last);
    for (char& c : copy)
        if (c == 'd' || c == 'D') c = 'e';
    return strtod_l(copy.c_str(), nullptr, TheCLocale());
}

// A number whose exponent letter is d or D, which from_chars does not know:
// converted from a copy that has e in its place.
double ConvertWithDExponent(const char* first, const char* last)
{
    const std::size_t length = static_cast<std::size_t>(last - first);
    char small[64];
    std::string large;
    char* copy = small;
    if (length > sizeof small) {
        large.assign(first, last);
        copy = large.data();
    } else {
        std::memcpy(small, first, length);
    }
    for (std::size_t k = 0; k < length; ++k)
        if (copy[k] == 'd' || copy[k] == 'D') copy[k] = 'e';
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(copy, copy + length, value);
    if (result.ec == std::errc::result_out_of_range) return ConvertWithCLibrary(first, last);
    return value;
}

}  // namespace

double ReadRealPrefix(const char* first, const char* last, const char*& stop)
{
    const char* p = first;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // from_chars would take a second sign, and words such as "inf" or "nan".
    if (p == last || !(IsDigit(*p) || *p == '.')) {
        stop = first;
        return 0.0;
    }
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(p, last, value);
    if (result.ec == std::errc::invalid_argument) {  // a point without a digit
        stop = first;
        return 0.0;
    }
    const char* end = result.ptr;
    if (end != last && (*end == 'd' || *end == 'D') &&
        std::find_if(p, end, [](char c) { return c == 'e' || c == 'E'; }) == end) {
        // An exponent letter d: the number goes on when a well-formed
        // exponent follows, else it ends before the letter.
        const char* q = end + 1;
        if (q != last && (*q == '+' || *q == '-')) ++q;
        if (q != last && IsDigit(*q)) {
            while (q != last && IsDigit(*q)) ++q;
            stop = q;
            const double converted = ConvertWithDExponent(p, q);
            return negative ? -converted : converted;
        }
    }
    if (result.ec == std::errc::result_out_of_range) value = ConvertWithCLibrary(p, end);
    stop = end;
    return negative ? -value : value;
}

double TextToReal(std::string_view field)
{
    const char* p = field.data();
    const char* last = p + field.size();
    while (p != last && CString::IsWhiteSpace(static_cast<unsigned char>(*p))) ++p;
    const char* stop = nullptr;
    return ReadRealPrefix(p, last, stop);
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

namespace {

constexpr std::size_t kFieldWidth = 9;
constexpr std::chars_format kFixed = std::chars_format::fixed;
constexpr int kDecimals = 4;
// The longest text: -1.8e308 with four decimals is 315 bytes.
constexpr std::size_t kLongestField = 400;

// Up to this many integer digits a value's width comes from the table
// below; wider values are formatted to be measured.
constexpr int kTableDigits = 15;

std::size_t IntegerDigitsOfText(double value)
{
    char text[kLongestField];
    const char* end = std::to_chars(text, text + sizeof text, value, kFixed, kDecimals).ptr;
    const char* point = std::find(static_cast<const char*>(text), end, '.');
    return static_cast<std::size_t>(point - text) - (text[0] == '-' ? 1 : 0);
}

// atLeast[k]: the least non-negative double whose four-decimal text has
// more than k integer digits (9.99995 rounds up to 10.0000). Found with
// to_chars itself, so that the widths agree with it by construction.
struct DigitThresholds {
    double atLeast[kTableDigits + 1];

    DigitThresholds()
    {
        atLeast[0] = 0.0;
        for (int k = 1; k <= kTableDigits; ++k) {
            // k nines, then .99995: the value near which the text grows.
            const std::string near = std::string(static_cast<std::size_t>(k), '9') + ".99995";
            double c = 0.0;
            std::from_chars(near.data(), near.data() + near.size(), c);
            while (IntegerDigitsOfText(std::nextafter(c, 0.0)) > static_cast<std::size_t>(k))
                c = std::nextafter(c, 0.0);
            while (IntegerDigitsOfText(c) <= static_cast<std::size_t>(k)) c = std::nextafter(c, HUGE_VAL);
            atLeast[k] = c;
        }
    }
};

const DigitThresholds& Thresholds()
{
    static const DigitThresholds thresholds;
    return thresholds;
}

// The bytes of value's text; "%9.4f" itself for infinities and NaN.
std::size_t PaddedText(double value, char (&text)[kLongestField])
{
    if (!std::isfinite(value)) {
        const ScopedCLocale cLocale;
        const int written = std::snprintf(text, sizeof text, "%9.4f", value);
        return written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    char plain[kLongestField];
    const char* end = std::to_chars(plain, plain + sizeof plain, value, kFixed, kDecimals).ptr;
    const auto length = static_cast<std::size_t>(end - plain);
    const std::size_t pad = length < kFieldWidth ? kFieldWidth - length : 0;
    std::memset(text, ' ', pad);
    std::memcpy(text + pad, plain, length);
    return pad + length;
}

}  // namespace

FixedFields::FixedFields() : m_atLeast(Thresholds().atLeast) {}

std::size_t FixedFields::IntegerDigits(double magnitude) const
{
    std::size_t digits = 1;
    while (magnitude >= m_atLeast[digits]) ++digits;
    return digits;
}

std::size_t FixedFields::Width(double value) const
{
    const double magnitude = std::fabs(value);
    if (!(magnitude < m_atLeast[kTableDigits])) {  // wide, infinite or NaN
        char text[kLongestField];
        return PaddedText(value, text);
    }
    const std::size_t length = (std::signbit(value) ? 1 : 0) + IntegerDigits(magnitude) + 1 + kDecimals;
    return length < kFieldWidth ? kFieldWidth : length;
}

char* FixedFields::Write(char* out, double value) const
{
    const double magnitude = std::fabs(value);
    if (!(magnitude < m_atLeast[kTableDigits])) {
        char text[kLongestField];
        const std::size_t length = PaddedText(value, text);
        std::memcpy(out, text, length);
        return out + length;
    }
    const std::size_t length = (std::signbit(value) ? 1 : 0) + IntegerDigits(magnitude) + 1 + kDecimals;
    const std::size_t pad = length < kFieldWidth ? kFieldWidth - length : 0;
    for (std::size_t i = 0; i < pad; ++i) out[i] = ' ';
    char* const first = out + pad;
    const std::to_chars_result result = std::to_chars(first, first + length, value, kFixed, kDecimals);
    if (result.ec != std::errc() || result.ptr != first + length) return nullptr;
    return result.ptr;
}

void FixedFormatter::Append(std::string& out, double value) const
{
    char text[kLongestField];
    out.append(text, PaddedText(value, text));
}

}  // namespace numtext
