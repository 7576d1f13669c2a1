#pragma once
// Data files for the streamed fit's tests, written as their makers write
// them: the calculator's text form, CSV as numpy's savetxt and spreadsheets
// write it, and numpy's .npy with any header version and order.

#include "tests/support/LiteralOracle.h"

#include <filesystem>
#include <string>
#include <vector>

namespace data_files {

// Every value as the shortest decimal that reads back as the same double,
// fields separated by separator, rows ended by lineEnd.
std::string Delimited(const oracle::Flat& m, const std::string& separator, const std::string& lineEnd);

struct Npy {
    int version = 1;  // 1, 2 or 3
    bool fortranOrder = false;
    std::string descr = "<f8";
    bool oneDimensional = false;  // shape (m,) for a single column
};
// The bytes of an .npy file holding m.
std::string NpyBytes(const oracle::Flat& m, const Npy& form);
// Only the header, for a shape of rows x cols (the values are the caller's).
std::string NpyHeader(long long rows, long long cols, const Npy& form);

void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// rows x cols values drawn evenly from [-10, 10), the same for the same seed.
oracle::Flat RandomFlat(int rows, int cols, unsigned seed);

}  // namespace data_files
