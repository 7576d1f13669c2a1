#pragma once
// The least-squares fit of X and Y read from files, a block of
// observations at a time: N = A^T A in a first pass over X, the same
// determinant test and inversion as the fit in memory, then (N^-1 A^T) y
// in a second pass. Every sum over the observations runs in their order
// across the blocks, so the coefficients are bit for bit those of
// CRealMatrix::LeastSquaresFit on the same numbers; memory is
// O(n^2 + block * n) whatever the number of observations.

#include "matrix/RealMatrix.h"
#include "matrix/stream/ObservationSource.h"

#include <functional>

namespace stream {

// A block of about this many bytes of X, by default.
constexpr long kBlockBytes = 32L << 20;
// Observations per block for X of n columns.
long DefaultBlockRows(int n);

struct FitProgress {
    int pass;             // 1: the Gram, 2: the projection
    long long rows;       // observations of this pass done
    long long totalRows;  // of the pass, once known (-1 before)
    double fileFraction;  // of X's bytes passed in this pass, 0 to 1
};

struct StreamedFitSettings {
    long blockRows = 0;                                // 0: DefaultBlockRows
    std::function<void(const FitProgress&)> progress;  // after each block, on the calling thread
};

struct StreamedFitResult {
    CRealMatrix coefficients;  // (n+1) x 1, or the 1 x 1 marker [0.0] after a refusal
    long long observations = 0;
    bool refused = false;  // the fit's own refusal was reported (engine::ReportRefusal)
};

// Raises CDataFault for a fault of either file (before any refusal of the
// fit), std::bad_alloc when memory runs out, COperationCancelled when the
// thread's cancel flag is raised.
StreamedFitResult StreamedLeastSquaresFit(ObservationSource& X, ObservationSource& Y,
                                          const StreamedFitSettings& settings);

}  // namespace stream
