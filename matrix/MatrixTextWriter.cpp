/*
 * Turns an array of doubles into one string in two passes over the same shares of elements. The
 * first pass measures each share, a running sum turns the sizes into start offsets, and the second
 * pass formats each share at its own offset. Both passes take separators from the same Layout,
 * which keeps measured sizes and written bytes in step. A share that does not end exactly where
 * the next begins causes the whole text to be built again serially.
 */
#include "matrix/MatrixTextWriter.h"

#include "matrix/Cancellation.h"
#include "matrix/NumberText.h"
#include "matrix/kernels/LargePages.h"
#include "matrix/parallel/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace textform {

namespace {

struct Layout {
    const double* elements;
    std::size_t rows;
    std::size_t cols;
    std::string_view delims;
    bool byLines;

    std::size_t Count() const { return rows * cols; }

    // The bytes after element (row, col), the k-th of the matrix.
    std::string_view After(std::size_t k, std::size_t row, std::size_t col) const
    {
        // For a 2 x 2 matrix by lines, element 1 (row 0, column 1) is followed by "\r\n" and
        // element 3 by nothing.
        if (byLines) {
            if (col + 1 < cols) return delims;
            return row + 1 < rows ? std::string_view("\r\n") : std::string_view();
        }
        return k + 1 < Count() ? delims : std::string_view();
    }
};

std::size_t Measure(const Layout& layout, std::size_t first, std::size_t last)
{
    const numtext::FixedFields fields;
    std::size_t bytes = 0;
    // A share may begin in the middle of a row: with 1000 columns, element 16384 is row 16, column
    // 384. The division needs cols > 0.
    std::size_t row = first / layout.cols;
    std::size_t col = first % layout.cols;
    for (std::size_t k = first; k < last; ++k) {
        bytes += fields.Width(layout.elements[k]) + layout.After(k, row, col).size();
        if (++col == layout.cols) {
            col = 0;
            ++row;
        }
    }
    return bytes;
}

// Null when a field came out of another width than Measure foresaw.
char* Write(const Layout& layout, std::size_t first, std::size_t last, char* out)
{
    const numtext::FixedFields fields;
    std::size_t row = first / layout.cols;
    std::size_t col = first % layout.cols;
    for (std::size_t k = first; k < last; ++k) {
        out = fields.Write(out, layout.elements[k]);
        if (out == nullptr) return nullptr;
        const std::string_view after = layout.After(k, row, col);
        if (after.size() == 1) {
            *out++ = after[0];
        } else if (!after.empty()) {
            // The empty case is kept out because an empty view may hold a null pointer, which
            // memcpy does not accept.
            std::memcpy(out, after.data(), after.size());
            out += after.size();
        }
        if (++col == layout.cols) {
            col = 0;
            ++row;
        }
    }
    return out;
}

// The same text without foreseen widths, should the two ever disagree.
std::string WriteByAppending(const Layout& layout)
{
    std::string out;
    const numtext::FixedFormatter formatter;
    std::size_t k = 0;
    for (std::size_t row = 0; row < layout.rows; ++row)
        for (std::size_t col = 0; col < layout.cols; ++col, ++k) {
            formatter.Append(out, layout.elements[k]);
            out += layout.After(k, row, col);
        }
    return out;
}

// Each share checks the flag of the calling thread before it starts; a
// cancelled pass throws once every share has stopped.
void ForShares(std::size_t shares, const std::function<void(std::size_t)>& task)
{
    // The flag belongs to the calling thread, so it is fetched here and captured for the pool's
    // threads.
    const CCancelFlag* const cancel = CurrentCancelFlag();
    auto checked = [&](std::size_t s) {
        if (cancel == nullptr || !cancel->IsRaised()) task(s);
    };
    if (shares == 1) {
        checked(0);
    } else {
        parallel::ParallelFor(shares, checked);
    }
    ThrowIfCancelled();
}

}  // namespace

std::string WriteElements(const double* elements, std::size_t rows, std::size_t cols, std::string_view delims,
                          bool byLines)
{
    const Layout layout{elements, rows, cols, delims, byLines};
    const std::size_t count = layout.Count();
    // Rounds up: 20000 elements give 2 shares, the second holding elements 16384 to 19999.
    const std::size_t shares = (count + kWriteShareElements - 1) / kWriteShareElements;
    auto first = [&](std::size_t s) { return s * kWriteShareElements; };
    auto last = [&](std::size_t s) { return std::min(count, (s + 1) * kWriteShareElements); };

    std::vector<std::size_t> offset(shares + 1, 0);
    // Each share stores its size one slot ahead, in a slot no other share touches. Sizes 10, 20
    // and 5 then sum to offsets 0, 10, 30 and 35, the last being the total length.
    ForShares(shares, [&](std::size_t s) { offset[s + 1] = Measure(layout, first(s), last(s)); });
    for (std::size_t s = 0; s < shares; ++s) offset[s + 1] += offset[s];
    if (offset[shares] > kLongestText) throw std::bad_alloc();

    std::string out;
    out.reserve(offset[shares]);
    // Large pages before the first touch: a few faults instead of thousands,
    // taken on every thread before resize's zero fill would take them on one.
    kernels::AdviseLargePages(out.data(), offset[shares]);
    if (shares > 1) kernels::FaultInOnAllThreads(out.data(), offset[shares]);
    // Stays within the reserved capacity, so the buffer prepared above is not reallocated.
    out.resize(offset[shares]);

    std::atomic<bool> disagreed{false};
    ForShares(shares, [&](std::size_t s) {
        // The exact end is compared, so a null return counts as a disagreement too.
        if (Write(layout, first(s), last(s), out.data() + offset[s]) != out.data() + offset[s + 1]) disagreed = true;
    });
    assert(!disagreed && "a field's width was not foreseen");
    if (disagreed) return WriteByAppending(layout);
    return out;
}

}  // namespace textform
