// The C/BLAS peer of the benchmark: the same work as a C program on
// OpenBLAS and LAPACKE does it, in a process of its own (OpenBLAS's idle
// threads keep polling and would slow a process they share). Its buffers are
// as numpy's: malloc'd, uninitialised, huge pages advised from 4 MiB up, so
// every output is first touched by the threads that compute into it.
//
//   veltrane_blas_peer fit M N REPEATS        A = [1 | X], N = A^T A (dsyrk), N^-1 (dgetrf + dgetri),
//                                             P = N^-1 A^T (dgemm), P y (dgemv)
//   veltrane_blas_peer fit-solve M N REPEATS  A = [1 | X], A^T A (dsyrk), A^T y (dgemv), dgesv
//   veltrane_blas_peer multiply N REPEATS     C = A B (dgemm)
//   veltrane_blas_peer lu N REPEATS           dgetrf
//   veltrane_blas_peer invert N REPEATS       dgetrf + dgetri
//
// Threads: OPENBLAS_NUM_THREADS (the benchmark sets it). One line of JSON
// on standard output: the first run and REPEATS warm runs, phase by phase.
#include "bench/PeerSupport.h"

#include <cblas.h>
#include <lapacke.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Threads()
{
    const char* text = std::getenv("OPENBLAS_NUM_THREADS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 1;
}

std::string Notes(const std::string& what)
{
    const int threads = openblas_get_num_threads();
    std::string notes = what + "; " + openblas_get_config() + ", kernel " + openblas_get_corename() + ", " +
                        std::to_string(threads) + (threads == 1 ? " thread; " : " threads; ") +
                        bench::LoadedBlasLibraries();
    for (const char* name : {"OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"})
        if (const char* value = std::getenv(name)) notes += std::string("; ") + name + "=" + value;
    return notes;
}

// A = [1 | X], copied on one thread as np.hstack does.
void Design(const double* X, long m, int n, double* A)
{
    const int nn = n + 1;
    for (long i = 0; i < m; ++i) {
        A[i * nn] = 1.0;
        std::memcpy(A + i * nn + 1, X + i * n, sizeof(double) * n);
    }
}

// N = A^T A: the lower triangle by dsyrk, mirrored as numpy mirrors it.
void Gram(const double* A, long m, int nn, double* N)
{
    cblas_dsyrk(CblasRowMajor, CblasLower, CblasTrans, nn, static_cast<int>(m), 1.0, A, nn, 0.0, N, nn);
    for (int a = 0; a < nn; ++a)
        for (int b = a + 1; b < nn; ++b) N[static_cast<long>(a) * nn + b] = N[static_cast<long>(b) * nn + a];
}

double Sum(const double* x, std::size_t count)
{
    double s = 0;
    for (std::size_t i = 0; i < count; ++i) s += x[i];
    return s;
}

int Fit(long m, int n, int repeats, bool solvePath)
{
    const int nn = n + 1;
    bench::NumpyBuffer X(static_cast<std::size_t>(m) * n), y(m);
    bench::FillData(X.data(), static_cast<std::size_t>(m) * n, 0, Threads());
    bench::FillData(y.data(), m, bench::kYOffset, Threads());
    std::vector<bench::Run> runs;
    double check = 0;
    for (int r = 0; r <= repeats; ++r) {
        bench::PhaseTimer timer;
        bench::NumpyBuffer A(static_cast<std::size_t>(m) * nn);
        Design(X.data(), m, n, A.data());
        timer.Mark("hstack");
        bench::NumpyBuffer N(static_cast<std::size_t>(nn) * nn);
        Gram(A.data(), m, nn, N.data());
        timer.Mark("gram");
        std::vector<double> b(nn);
        std::vector<lapack_int> pivots(nn);
        if (solvePath) {
            cblas_dgemv(CblasRowMajor, CblasTrans, static_cast<int>(m), nn, 1.0, A.data(), nn, y.data(), 1, 0.0,
                        b.data(), 1);
            timer.Mark("rhs");
            // N is symmetric: its row-major and column-major forms are the same.
            LAPACKE_dgesv(LAPACK_COL_MAJOR, nn, 1, N.data(), nn, pivots.data(), b.data(), nn);
            timer.Mark("solve");
        } else {
            LAPACKE_dgetrf(LAPACK_COL_MAJOR, nn, nn, N.data(), nn, pivots.data());
            LAPACKE_dgetri(LAPACK_COL_MAJOR, nn, N.data(), nn, pivots.data());
            timer.Mark("inverse");
            bench::NumpyBuffer P(static_cast<std::size_t>(nn) * m);
            cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, nn, static_cast<int>(m), nn, 1.0, N.data(), nn,
                        A.data(), nn, 0.0, P.data(), static_cast<int>(m));
            timer.Mark("projection");
            cblas_dgemv(CblasRowMajor, CblasNoTrans, nn, static_cast<int>(m), 1.0, P.data(), static_cast<int>(m),
                        y.data(), 1, 0.0, b.data(), 1);
            timer.Mark("apply");
        }
        runs.push_back(timer.Phases());
        check = Sum(b.data(), b.size());
    }
    bench::Report(runs, {}, check, Notes(solvePath ? "dsyrk, dgemv, dgesv" : "dsyrk, dgetrf + dgetri, dgemm, dgemv"));
    return 0;
}

// The square input of the eliminations, the same in every peer: I + E / n,
// E's elements uniform in [-3.45, 3.95): no zero pivot, a finite determinant.
void Square(double* a, int n, std::uint64_t first)
{
    bench::FillData(a, static_cast<std::size_t>(n) * n, first, Threads());
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) * n; ++i) a[i] /= n;
    for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i) * n + i] += 1.0;
}

int Multiply(int n, int repeats)
{
    const std::size_t count = static_cast<std::size_t>(n) * n;
    bench::NumpyBuffer A(count), B(count);
    bench::FillData(A.data(), count, bench::kSquareOffset, Threads());
    bench::FillData(B.data(), count, bench::kSecondSquareOffset, Threads());
    std::vector<bench::Run> runs;
    double check = 0;
    for (int r = 0; r <= repeats; ++r) {
        bench::PhaseTimer timer;
        bench::NumpyBuffer C(count);  // a fresh result, as A @ B gives
        cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, A.data(), n, B.data(), n, 0.0, C.data(),
                    n);
        timer.Mark("multiply");
        runs.push_back(timer.Phases());
        check = Sum(C.data(), count);
    }
    bench::Report(runs, {}, check, Notes("dgemm"));
    return 0;
}

// The row-major matrix read as column-major is its transpose: the same
// determinant, and the inverse of the transpose read back row-major is
// the inverse. LAPACKE's row-major entry would copy both ways.
int Eliminate(int n, int repeats, bool invert)
{
    const std::size_t count = static_cast<std::size_t>(n) * n;
    bench::NumpyBuffer input(count);
    Square(input.data(), n, bench::kSquareOffset);
    std::vector<bench::Run> runs;
    double check = 0;
    for (int r = 0; r <= repeats; ++r) {
        bench::NumpyBuffer a(count);
        std::memcpy(a.data(), input.data(), count * sizeof(double));  // not timed: ours is timed on a copy too
        std::vector<lapack_int> pivots(n);
        bench::PhaseTimer timer;
        LAPACKE_dgetrf(LAPACK_COL_MAJOR, n, n, a.data(), n, pivots.data());
        timer.Mark("dgetrf");
        if (invert) {
            LAPACKE_dgetri(LAPACK_COL_MAJOR, n, a.data(), n, pivots.data());
            timer.Mark("dgetri");
            check = Sum(a.data(), count);
        } else {
            double det = 1;
            for (int i = 0; i < n; ++i)
                det *= (pivots[i] != i + 1 ? -1.0 : 1.0) * a.data()[static_cast<std::size_t>(i) * n + i];
            check = det;
        }
        runs.push_back(timer.Phases());
    }
    bench::Report(runs, {}, check, Notes(invert ? "dgetrf + dgetri" : "dgetrf"));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string op = argc > 1 ? argv[1] : "";
    if ((op == "fit" || op == "fit-solve") && argc == 5)
        return Fit(std::atol(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), op == "fit-solve");
    if (op == "multiply" && argc == 4) return Multiply(std::atoi(argv[2]), std::atoi(argv[3]));
    if ((op == "lu" || op == "invert") && argc == 4)
        return Eliminate(std::atoi(argv[2]), std::atoi(argv[3]), op == "invert");
    std::fprintf(stderr, "usage: veltrane_blas_peer fit|fit-solve M N REPEATS | multiply|lu|invert N REPEATS\n");
    return 2;
}
