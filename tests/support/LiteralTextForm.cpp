/*
 * Reads a matrix from text and writes one back, leaving the number conversions to the C library.
 * ParseText takes the shape either from the lines and the first line's fields, or from two leading
 * counts, and has Sized approve it before any element is stored. Elements then go through
 * CLibraryAtof into a zero-filled Flat, so fields that the text lacks stay 0. FormatText is the
 * way back, with line ends between rows only in the by-lines form.
 */
#include "tests/support/LiteralTextForm.h"

#include "base/CLocale.h"
#include "tests/support/TextScanner.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace oracle {

double CLibraryAtof(const std::string& field)
{
    // glibc's strtod also reads hexadecimal, "inf" and "nan", which atof's
    // syntax has not: the field ends at the first byte that no decimal
    // number holds.
    std::size_t end = 0;
    while (end < field.size() && CString::IsWhiteSpace(static_cast<unsigned char>(field[end]))) ++end;
    while (end < field.size() && std::string_view("0123456789.+-eEdD").find(field[end]) != std::string_view::npos)
        ++end;
    // The cut goes by character, not by syntax: "12abc" leaves "12", and "abc" leaves an empty
    // copy, which converts to 0.
    std::string copy = field.substr(0, end);
    // atof takes d and D as exponent letters; glibc's strtod does not, so
    // they become e where they stand as exponent letters.
    for (std::size_t i = 1; i < copy.size(); ++i)
        if ((copy[i] == 'd' || copy[i] == 'D') &&
            (std::isdigit(static_cast<unsigned char>(copy[i - 1])) || copy[i - 1] == '.'))
            copy[i] = 'e';
    return strtod_l(copy.c_str(), nullptr, TheCLocale());
}

namespace {

int CLibraryAtoi(const std::string& field)
{
    // Large counts are clamped, not wrapped: "3000000000" becomes 2147483647. An empty field gives
    // 0.
    const long long value = std::strtoll(field.c_str(), nullptr, 10);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

bool Sized(ParsedText& out, int rows, int cols)
{
    out.rows = rows;
    out.cols = cols;
    // Signs are tested before the product, since -2 and -3 would multiply to a harmless-looking 6.
    if (rows < 0 || cols < 0) return false;
    if (static_cast<long long>(rows) * cols > (1LL << 31)) return false;
    out.matrix = Flat(rows, cols);
    return true;
}

}  // namespace

ParsedText ParseText(const std::string& text, const std::string& delims, bool byLines)
{
    ParsedText out;
    if (text.empty()) return out;
    CString token;
    if (byLines) {
        std::vector<CString> lines;
        CTextScanner lineScanner(text);
        lineScanner.SetDelimiters("\r\n");
        while (lineScanner.NextToken(token)) {
            token.Trim();
            // A blank line ends the matrix, and later lines are not read.
            if (token.IsEmpty()) break;
            lines.push_back(token);
        }
        int cols = 0;
        if (!lines.empty()) {
            CTextScanner counter(lines[0]);
            counter.SetDelimiters(delims);
            while (counter.NextToken(token)) ++cols;
        }
        if (!Sized(out, static_cast<int>(lines.size()), cols)) return out;
        for (int r = 0; r < out.rows; ++r) {
            CTextScanner fields(lines[static_cast<std::size_t>(r)]);
            fields.SetDelimiters(delims);
            for (int k = 0; fields.NextToken(token); ++k) {
                token.Trim();
                // The first line sets the width: with spaces as delimiters, "1 2", "3", "4 5 6"
                // gives the rows 1 2, 3 0 and 4 5.
                if (k < cols) out.matrix.at(r, k) = CLibraryAtof(token.str());
            }
        }
    } else {
        CTextScanner scanner(text);
        scanner.SetDelimiters(delims);
        scanner.NextToken(token);
        token.Trim();
        const int rows = CLibraryAtoi(token.str());
        scanner.NextToken(token);
        token.Trim();
        const int cols = CLibraryAtoi(token.str());
        if (!Sized(out, rows, cols)) return out;
        int r = 0;
        int c = 0;
        // Zero counts pass Sized, so they are tested here before at() could index an empty array.
        while (rows > 0 && cols > 0 && scanner.NextToken(token)) {
            token.Trim();
            out.matrix.at(r, c) = CLibraryAtof(token.str());
            if (++c == cols) {
                c = 0;
                if (++r == rows) break;
            }
        }
    }
    out.built = true;
    return out;
}

std::string FormatText(const Flat& matrix, const std::string& delims, bool byLines)
{
    const ScopedCLocale cLocale;
    std::string out;
    // The longest double needs 316 bytes here: sign, 309 digits, point, 4 decimals and terminator.
    char field[400];
    for (int i = 0; i < matrix.rows; ++i) {
        for (int j = 0; j < matrix.cols; ++j) {
            std::snprintf(field, sizeof field, "%9.4f", matrix.at(i, j));
            out += field;
            const bool last = byLines ? j == matrix.cols - 1 : (i == matrix.rows - 1 && j == matrix.cols - 1);
            if (!last) out += delims;
        }
        if (byLines && i != matrix.rows - 1) out += "\r\n";
    }
    return out;
}

}  // namespace oracle
