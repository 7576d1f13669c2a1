#include "matrix/stream/StreamedFit.h"

#include "matrix/FitRefusals.h"
#include "matrix/Refusals.h"
#include "matrix/kernels/AlignedBuffer.h"
#include "matrix/kernels/NormalEquations.h"
#include "matrix/stream/BlockReader.h"
#include "matrix/stream/DataFault.h"

#include "base/Index.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace stream {

namespace {

StreamedFitResult Refused(const char* text, long long observations)
{
    engine::ReportRefusal(text, fit_texts::kCaption);
    StreamedFitResult result;  // its coefficients: the 1 x 1 marker holding 0.0
    result.observations = observations;
    result.refused = true;
    return result;
}

}  // namespace

long DefaultBlockRows(int n)
{
    const long rows = kBlockBytes / (8L * std::max(n, 1));
    // Whole epochs of the Gram where a block holds several.
    return rows >= 4096 ? rows / 1024 * 1024 : std::max(rows, 64L);
}

StreamedFitResult StreamedLeastSquaresFit(ObservationSource& X, ObservationSource& Y,
                                          const StreamedFitSettings& settings)
{
    const int n = X.Columns();
    if (n >= INT_MAX / 2) ThrowFault(X.Name(), "has too many columns");
    if (Y.Columns() < 1) ThrowFault(Y.Name(), "has no column");
    if (X.DeclaredRows() >= 0 && Y.DeclaredRows() >= 0 && X.DeclaredRows() != Y.DeclaredRows())
        ThrowFault(Y.Name(), "holds " + std::to_string(Y.DeclaredRows()) + " rows where " + X.Name() + " holds " +
                                 std::to_string(X.DeclaredRows()));
    long block = settings.blockRows > 0 ? settings.blockRows : DefaultBlockRows(n);
    // No larger than the file, where its header says how large it is.
    if (X.DeclaredRows() >= 0) block = static_cast<long>(std::clamp<long long>(X.DeclaredRows(), 1, block));
    BlockReader reader(X, Y, block);
    auto report = [&](int pass, long long rows, long long total) {
        if (settings.progress) settings.progress({pass, rows, total, reader.Fraction()});
    };

    // Pass 1: the lower triangle of N = A^T A, a running sum per element.
    const long ld = kernels::GramSumsStride(n);
    kernels::AlignedBuffer sums(static_cast<std::size_t>(ld) * static_cast<std::size_t>(ld));
    std::memset(sums.data(), 0, sums.size() * sizeof(double));
    long long m = 0;
    reader.StartPass();
    for (BlockReader::Block b = reader.Next(); b.rows > 0; b = reader.Next()) {
        kernels::AccumulateDesignGram(b.x, static_cast<int>(b.rows), n, sums.data());
        m += b.rows;
        report(1, m, X.DeclaredRows());
    }
    if (m == 0) ThrowFault(X.Name(), "holds no rows");

    // The refusals of the fit in memory, in its order.
    if (m == n) return Refused(fit_texts::kSquare, m);
    if (m < n) return Refused(fit_texts::kTooFewObservations, m);
    const int nn = n + 1;
    CRealMatrix N(nn, nn);
    for (int a = 0; a < nn; ++a)
        for (int c = 0; c < nn; ++c)
            N.Data()[Times(a, nn) + c] = a >= c ? sums.data()[a * ld + c] : sums.data()[c * ld + a];
    {
        CRealMatrix copy(N);
        const double d = copy.Determinant();
        if (d == 0.0 || std::isnan(d)) return Refused(fit_texts::kSingular, m);
    }
    N.Invert();  // N is used as Invert leaves it

    // Pass 2: (N^-1 A^T) y, each coefficient a running sum over the observations.
    StreamedFitResult result;
    result.coefficients = CRealMatrix(nn, 1);
    double* b = result.coefficients.Data();
    long long seen = 0;
    reader.StartPass();
    for (BlockReader::Block k = reader.Next(); k.rows > 0; k = reader.Next()) {
        kernels::AccumulateDesignProjection(N.Data(), k.x, static_cast<int>(k.rows), n, k.y, Y.Columns(), b);
        seen += k.rows;
        report(2, seen, m);
    }
    if (seen != m)
        ThrowFault(X.Name(), "changed while it was being read: " + std::to_string(seen) + " rows where it had " +
                                 std::to_string(m));
    result.observations = m;
    return result;
}

}  // namespace stream
