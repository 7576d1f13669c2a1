#include "matrix/MatrixTextReader.h"

#include "matrix/parallel/ThreadPool.h"

namespace textform {

void ReadRows(const LineIndex& index, const char* last, const DelimiterSet& delimiters, double* elements,
              std::size_t cols)
{
    const std::size_t shares = index.shares.size();
    auto read = [&](std::size_t s) {
        const std::size_t end = s + 1 < shares ? index.shares[s + 1].firstRow : index.rows;
        LineWalker lines(index.shares[s].text, last);
        for (std::size_t row = index.shares[s].firstRow; row < end; ++row) {
            const Line line = lines.Next();
            ReadRealFields(line.first, line.last, delimiters, elements + row * cols, static_cast<int>(cols));
        }
    };
    if (shares <= 1) {
        if (shares == 1) read(0);
        return;
    }
    parallel::ParallelFor(shares, read);
}

}  // namespace textform
