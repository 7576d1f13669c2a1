#pragma once
// Reads the numbers of a matrix text in its line form, in shares of lines
// over the threads of the pool; every row is read in place from the text.

#include "matrix/TextFields.h"
#include "matrix/TextLines.h"

#include <cstddef>

namespace textform {

// The lines of about this much text make one share; a text of no more is
// read on the calling thread.
constexpr std::size_t kReadShareBytes = std::size_t{64} << 10;

// Reads each line of index (over the text that ends at last) into its row
// of elements, index.rows x cols and zero-filled: the k-th field of a line
// into column k, surplus fields dropped, missing ones left at zero.
void ReadRows(const LineIndex& index, const char* last, const DelimiterSet& delimiters, double* elements,
              std::size_t cols);

}  // namespace textform
