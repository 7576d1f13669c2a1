#pragma once
// A process's share of the observations of X, packed once, as it is read,
// in the layout the Gram's micro-kernel reads: epochs of kShareEpoch
// observations, each the design columns A = [1 | X] in strips of nr,
//   Epoch(e)[(t * kShareEpoch + p) * nr + j] = A(e * kShareEpoch + p, t * nr + j),
// 0.0 past A's last column and past the share's last observation. Every
// band of N's rows reads the strips it needs from it; nothing is packed
// twice. An epoch takes as many doubles as kShareEpoch rows of the
// projection's products (ProductsStride(n) each), so the products can
// take the share's place, epoch by epoch.

#include "matrix/kernels/KernelSet.h"

#include <cstddef>
#include <memory>

namespace stream {

// A multiple of the Gram kernel's depth and of the projection's chunk
// (kernels::kGramDepth, kernels::kProjectionChunk).
constexpr int kShareEpoch = 384;

class PackedShare {
public:
    // For rows of n values; the kernel set is taken once, here, and every
    // step over the share uses it.
    explicit PackedShare(int n);

    int Columns() const { return m_n; }  // n, the values of a row of X
    int Strips() const { return m_strips; }
    long Stride() const { return static_cast<long>(m_strips) * m_set->nr; }  // doubles per observation
    const kernels::KernelSet& Kernels() const { return *m_set; }
    long long Rows() const { return m_rows; }
    long long Epochs() const { return (m_rows + kShareEpoch - 1) / kShareEpoch; }
    long EpochDoubles() const { return Stride() * kShareEpoch; }

    // Room for rows observations (whole epochs), what is packed kept.
    void Reserve(long long rows);
    // Packs count rows of X (count x n, row-major) as observations
    // first .. first+count-1, within the room reserved; threads may pack
    // disjoint ranges at once.
    void Pack(const double* rows, long long first, long count);
    // The observations packed are 0 .. rows-1; the last epoch's slots past
    // them are set to 0.0.
    void Finish(long long rows);
    void Release();

    double* Epoch(long long e) { return m_data.get() + e * EpochDoubles(); }
    const double* Epoch(long long e) const { return m_data.get() + e * EpochDoubles(); }
    double* Data() { return m_data.get(); }

private:
    struct Free {
        void operator()(double* p) const { std::free(p); }
    };
    int m_n;
    const kernels::KernelSet* m_set;
    int m_strips;
    long long m_rows = 0;
    long long m_room = 0;  // observations, whole epochs
    std::unique_ptr<double, Free> m_data;
};

}  // namespace stream
