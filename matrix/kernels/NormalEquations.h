#pragma once
// The two big steps of the least-squares fit without its design matrix
// A = [1 | X], its transpose or P = N^-1 A^T in memory. Both give bit for
// bit what the literal products give, on any number of threads: threads
// share out elements of the results, never the terms of one sum.

#include "matrix/kernels/KernelSet.h"

namespace kernels {

// Multiply-adds that pay for one more thread of a job; a smaller problem
// takes fewer threads, a small one only the calling thread.
constexpr long long kMinWorkPerThread = 1LL << 21;

// --- N = A^T A ---
// The observations are taken an epoch at a time, each by one thread: it
// packs the epoch's design columns into a panel of its own, one panel that
// serves as both operands and stays in its cache, and takes it through
// every tile of N's lower triangle in turn; a tile takes the epochs in
// ascending order. Threads pass tiles' sums on, seldom panels (a thread
// whose next tile is not ready helps the oldest epoch), and no point has
// all threads waiting for one another. Only the lower triangle's sums are
// formed: a register tile on the diagonal stops at its last row's column.
constexpr int kGramDepth = 128;                 // an epoch's observations, in multiples of this
constexpr long kGramEpochBytes = 512L << 10;    // a packed epoch's size, about: well within a core's cache
constexpr int kGramMinEpoch = 4 * kGramDepth;   // at the least, where there are as many: the sums of N
                                                // pass from thread to thread once an epoch
constexpr int kGramMaxEpoch = 16 * kGramDepth;  // observations of an epoch at most
constexpr int kTilesPerWorker = 2;              // the largest tile at most 1 / (this x threads) of an epoch's work

struct GramPlan {
    int epoch;  // observations per epoch, a multiple of kGramDepth
    long long epochs;
    int tileSide;              // a tile of N, square, in strips of nr rows and columns
    int tiles;                 // tiles that reach into the lower triangle
    int workers;               // threads of the job, each packing its own epoch's panel
    const KernelSet* kernels;  // taken once for the whole Gram
};
GramPlan PlanGram(int m, int n, int threads, const KernelSet& kernels = ActiveKernels());

// N = A^T A ((n+1) x (n+1), row-major) straight from X (m x n, row-major):
// N[a][b] = sum over i ascending of A(i, a) * A(i, b), from +0.0. One
// triangle is computed and mirrored: A(i, a) * A(i, b) = A(i, b) * A(i, a).
void DesignGram(const double* X, int m, int n, double* N);

// The same sums continued over more observations: sums (GramSumsStride(n)
// doubles a row) holds the lower triangle's running sums, which take in
// X's m observations in ascending order (the entries above the diagonal
// are left as they are). DesignGram is these from zeros,
// mirrored; a running sum continued block after block is the same sum.
long GramSumsStride(int n);
void AccumulateDesignGram(const double* X, int m, int n, double* sums);
// The same for the sums of N's rows in strips s0 .. s1-1 of nr rows only,
// nr the strip width of the active kernel set (ActiveKernels().nr).
void AccumulateDesignGramRows(const double* X, int m, int n, double* sums, int s0, int s1);

// --- result = (N^-1 A^T) y ---
// One job over chunks of observations: N^-1 is packed once and shared;
// each thread packs its chunk of A^T and forms that chunk of P, each
// element times its y as it leaves the register tile, into a slot of a
// ring, and hands it over. The products
// join the sums strictly in observation order: whichever thread finds the
// oldest chunk ready adds it (and any ready after it), the others go on
// computing; the rows of P are split into lanes, each folded on its own.
constexpr int kProjectionChunk = 48;              // observations per chunk, a multiple of every set's mr
constexpr int kProjectionDepth = 256;             // terms of P per micro-kernel call
constexpr long kProjectionRingBytes = 16L << 20;  // chunks of P waiting for their turn, about
constexpr int kProjectionMaxLanes = 8;            // groups of whole strips of P's rows, folded side by side

struct ProjectionPlan {
    long long chunks;
    int workers;               // threads of the job, each packing its own epoch's panel
    int slots;                 // chunks of P held at a time
    int lanes;                 // groups of P's rows whose sums are added side by side
    const KernelSet* kernels;  // taken once for the whole projection
};
ProjectionPlan PlanProjection(int m, int n, int threads, const KernelSet& kernels = ActiveKernels());

// result[r] = sum over i ascending of P[r][i] * y(i), from +0.0, where
// P[r][i] = sum over k ascending of Ninv[r][k] * A(i, k) and y(i) = Y[i * ldy].
void DesignProjection(const double* Ninv, const double* X, int m, int n, const double* Y, long ldy, double* result);

// The same sums continued: sums (n+1 of them) take in the products of X's
// m observations in ascending order after those already in them.
void AccumulateDesignProjection(const double* Ninv, const double* X, int m, int n, const double* Y, long ldy,
                                double* sums);

}  // namespace kernels
