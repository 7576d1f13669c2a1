#include "matrix/MatrixTextReader.h"

#include "matrix/Cancellation.h"
#include "matrix/parallel/ThreadPool.h"

namespace textform {

void ReadRows(const LineIndex& index, const char* last, const DelimiterSet& delimiters, double* elements,
              std::size_t cols)
{
    const std::size_t shares = index.shares.size();
    // Checked once a share; a share on another thread checks the flag of
    // the thread that reads the text.
    const CCancelFlag* const cancel = CurrentCancelFlag();
    auto read = [&](std::size_t s) {
        if (cancel != nullptr && cancel->IsRaised()) return;
        const std::size_t end = s + 1 < shares ? index.shares[s + 1].firstRow : index.rows;
        LineWalker lines(index.shares[s].text, last);
        for (std::size_t row = index.shares[s].firstRow; row < end; ++row) {
            const Line line = lines.Next();
            ReadRealFields(line.first, line.last, delimiters, elements + row * cols, static_cast<int>(cols));
        }
    };
    if (shares <= 1) {
        if (shares == 1) read(0);
    } else {
        parallel::ParallelFor(shares, read);
    }
    ThrowIfCancelled();  // the rows are incomplete
}

}  // namespace textform
