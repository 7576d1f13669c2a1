// The text form against the bare conversions of the standard library:
// FormatText and ParseText of one matrix on one thread and on all, and a
// plain std::to_chars / std::from_chars loop over the same numbers.
//
//   veltrane_text_bench [--size N] [--runs R]   default 2000 x 2000, 5 runs
//   veltrane_text_bench --smoke                 a small size, to keep it working
//
// Each round runs every variant once, interleaved; each row gives the best
// and the median round. The bare loops write into and read from buffers
// that they allocate and first touch themselves, as FormatText does.
#include "matrix/RealMatrix.h"
#include "matrix/parallel/ThreadPool.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& run)
{
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Row {
    std::string name;
    int threads;
    std::vector<double> seconds;

    double Best() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double Median() const
    {
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        return s.size() % 2 ? s[s.size() / 2] : 0.5 * (s[s.size() / 2 - 1] + s[s.size() / 2]);
    }
};

// The numbers a calculation leaves: all 53 bits in use, a few magnitudes.
CRealMatrix RandomMatrix(int n)
{
    CRealMatrix m(n, n);
    std::mt19937_64 engine(20261222);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (long long k = 0; k < static_cast<long long>(n) * n; ++k) m.Data()[k] = unit(engine) * 1000.0;
    return m;
}

// to_chars of every element, fields separated as FormatText separates them,
// without the padding to nine bytes.
std::size_t BareToChars(const CRealMatrix& m)
{
    const std::size_t count = static_cast<std::size_t>(m.GetRowCount()) * m.GetColCount();
    const std::size_t capacity = count * 16 + 16;
    const std::unique_ptr<char[]> out(new char[capacity]);  // untouched until the loop writes
    char* p = out.get();
    char* const end = p + capacity;
    const double* a = m.Data();
    const int cols = m.GetColCount();
    for (std::size_t k = 0; k < count; ++k) {
        p = std::to_chars(p, end, a[k], std::chars_format::fixed, 4).ptr;
        if ((k + 1) % static_cast<std::size_t>(cols) != 0) {
            *p++ = ' ';
        } else {
            *p++ = '\r';
            *p++ = '\n';
        }
    }
    return static_cast<std::size_t>(p - out.get());
}

// from_chars of every field of text, skipping blanks and line breaks.
std::size_t BareFromChars(const std::string& text, std::size_t count)
{
    const std::unique_ptr<double[]> out(new double[count]);
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t k = 0;
    while (k < count) {
        while (p != end && (*p == ' ' || *p == '\r' || *p == '\n')) ++p;
        if (p == end) break;
        p = std::from_chars(p, end, out[k++]).ptr;
    }
    return k;
}

}  // namespace

int main(int argc, char** argv)
{
    int n = 2000;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            n = 200;
            runs = 3;
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            n = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: veltrane_text_bench [--smoke] [--size N] [--runs R]\n");
            return 2;
        }
    }
    const int allThreads = parallel::ThreadCount();
    const CRealMatrix m = RandomMatrix(n);
    const std::size_t count = static_cast<std::size_t>(n) * n;
    const CString text = m.FormatText(" ", TRUE);
    std::printf("text form of a %d x %d matrix: %zu bytes; %d run(s); all threads = %d\n", n, n, text.size(), runs,
                allThreads);

    Row toChars{"bare std::to_chars loop", 1, {}};
    Row fromChars{"bare std::from_chars loop", 1, {}};
    Row format1{"FormatText", 1, {}};
    Row formatAll{"FormatText", allThreads, {}};
    Row parse1{"ParseText", 1, {}};
    Row parseAll{"ParseText", allThreads, {}};
    bool same = true;
    for (int r = 0; r < runs; ++r) {
        std::size_t bytes = 0;
        std::size_t read = 0;
        toChars.seconds.push_back(Seconds([&] { bytes = BareToChars(m); }));
        fromChars.seconds.push_back(Seconds([&] { read = BareFromChars(text.str(), count); }));
        same = same && read == count && bytes > 0;
        for (Row* row : {&format1, &formatAll}) {
            parallel::SetThreadCount(row->threads);
            CString out;
            row->seconds.push_back(Seconds([&] { out = m.FormatText(" ", TRUE); }));
            same = same && out == text;
        }
        for (Row* row : {&parse1, &parseAll}) {
            parallel::SetThreadCount(row->threads);
            CRealMatrix parsed;
            row->seconds.push_back(Seconds([&] { parsed.ParseText(text, " ", TRUE); }));
            same = same && parsed.GetRowCount() == n && parsed.GetColCount() == n;
        }
        parallel::SetThreadCount(0);
    }
    if (!same) {
        std::fprintf(stderr, "the variants disagree about the text or the matrix\n");
        return 1;
    }

    std::printf("%-28s %8s %10s %10s %10s\n", "variant", "threads", "best ms", "median ms", "best/bare");
    auto print = [](const Row& row, const Row& bare) {
        std::printf("%-28s %8d %10.1f %10.1f %10.2f\n", row.name.c_str(), row.threads, row.Best() * 1e3,
                    row.Median() * 1e3, row.Best() / bare.Best());
    };
    for (const Row* row : {&toChars, &format1, &formatAll}) print(*row, toChars);
    for (const Row* row : {&fromChars, &parse1, &parseAll}) print(*row, fromChars);
    return 0;
}
