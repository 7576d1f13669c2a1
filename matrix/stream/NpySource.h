#pragma once
// numpy's .npy files of float64 little-endian values ('<f8'), in C or
// Fortran order, with a header of version 1, 2 or 3; a one-dimensional
// array is one column. Rows are read straight into the block (C order) or
// a column piece at a time and transposed (Fortran order).

#include "matrix/stream/DataFile.h"
#include "matrix/stream/ObservationSource.h"

#include <string_view>
#include <vector>

namespace stream {

struct NpyHeader {
    std::string descr;
    bool fortranOrder = false;
    std::vector<long long> shape;
    long long dataOffset = 0;  // the first value's byte
};

// Reads the magic string, the version and the header dictionary of bytes
// (the file's first bytes, at least the whole header); false with a reason.
bool ParseNpyHeader(std::string_view bytes, NpyHeader& header, std::string& reason);

class NpySource final : public ObservationSource {
public:
    explicit NpySource(const std::string& name);
    long ReadRows(double* rows, long maxRows) override;
    void Rewind() override;
    double Progress() const override;
    // The next ReadRows starts at row (from 0): a process's own share of a
    // file that several read.
    void Seek(long long row) { m_next = row; }

private:
    DataFile m_file;
    NpyHeader m_header;
    long long m_next = 0;         // the next row to read
    std::vector<double> m_piece;  // Fortran order: a block's columns, one after another
};

}  // namespace stream
