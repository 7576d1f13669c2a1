#pragma once
// The text of a matrix's elements, each as "%9.4f" writes it, written in
// shares of elements over the threads of the pool: the width of every field
// is known before it is written, so each share writes straight into its
// place in the one result string.

#include <cstddef>
#include <string>
#include <string_view>

namespace textform {

// The longest text a CString can hold: it counts its bytes in an int. A
// longer one is refused as too large for memory (std::bad_alloc).
constexpr std::size_t kLongestText = 2147483647;

// Elements per share; a matrix of no more elements is written on the
// calling thread.
constexpr std::size_t kWriteShareElements = std::size_t{1} << 14;

// The rows x cols elements (rows, cols > 0), row after row. byLines: delims
// between the fields of a row and "\r\n" between rows; else delims between
// every two fields. Nothing follows the last field. Raises std::bad_alloc,
// before any of it is written, for a text longer than kLongestText.
std::string WriteElements(const double* elements, std::size_t rows, std::size_t cols, std::string_view delims,
                          bool byLines);

}  // namespace textform
