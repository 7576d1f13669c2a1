#include "matrix/RealMatrix.h"

#include "matrix/kernels/LargePages.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <utility>

namespace {

// Arrays up to 32 MiB come from the heap and stay there once freed (up to
// 128 MiB), so the next command's matrices reuse pages already faulted in;
// larger ones are mapped and returned to the system when freed.
const bool g_heapTuned = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    return true;
}();

}  // namespace

CRealMatrix::CRealMatrix() : m_nColCount(1), m_nRowCount(1), m_pElements(nullptr)
{
    Resize(1, 1);
}

CRealMatrix::CRealMatrix(int nRows, int nCols) : m_nColCount(nCols), m_nRowCount(nRows), m_pElements(nullptr)
{
    Resize(nRows, nCols);
}

CRealMatrix::CRealMatrix(const CRealMatrix& source) : m_nColCount(0), m_nRowCount(0), m_pElements(nullptr)
{
    if (Resize(source.GetRowCount(), source.GetColCount()) && source.m_pElements)
        std::memcpy(m_pElements, source.m_pElements, static_cast<std::size_t>(ElementCount()) * sizeof(double));
}

CRealMatrix& CRealMatrix::operator=(const CRealMatrix& source)
{
    if (this == &source) return *this;
    if (Resize(source.GetRowCount(), source.GetColCount()) && source.m_pElements)
        std::memcpy(m_pElements, source.m_pElements, static_cast<std::size_t>(ElementCount()) * sizeof(double));
    return *this;
}

CRealMatrix::CRealMatrix(CRealMatrix&& source) noexcept
    : m_nColCount(std::exchange(source.m_nColCount, 0)), m_nRowCount(std::exchange(source.m_nRowCount, 0)),
      m_pElements(std::exchange(source.m_pElements, nullptr))
{
}

CRealMatrix& CRealMatrix::operator=(CRealMatrix&& source) noexcept
{
    if (this == &source) return *this;
    std::free(m_pElements);
    m_nColCount = std::exchange(source.m_nColCount, 0);
    m_nRowCount = std::exchange(source.m_nRowCount, 0);
    m_pElements = std::exchange(source.m_pElements, nullptr);
    return *this;
}

CRealMatrix::~CRealMatrix()
{
    std::free(m_pElements);
}

BOOL CRealMatrix::Resize(int nRows, int nCols)
{
    return Allocate(nRows, nCols, true);
}

BOOL CRealMatrix::ResizeUnfilled(int nRows, int nCols)
{
    return Allocate(nRows, nCols, false);
}

BOOL CRealMatrix::Allocate(int nRows, int nCols, bool zeroed)
{
    std::free(m_pElements);
    m_pElements = nullptr;
    m_nRowCount = nRows;
    m_nColCount = nCols;
    // A negative count refuses the array even when the product of two
    // negative counts is positive: an array always has a shape >= 0 x 0.
    if (nRows < 0 || nCols < 0) return FALSE;
    const auto count = static_cast<std::uint64_t>(nRows) * static_cast<std::uint64_t>(nCols);
    if (count > static_cast<std::uint64_t>(PTRDIFF_MAX) / sizeof(double)) return FALSE;
    // A 0-element array still exists; calloc zero-fills the whole block.
    const std::size_t elements = count == 0 ? 1 : static_cast<std::size_t>(count);
    void* block = zeroed ? std::calloc(elements, sizeof(double)) : std::malloc(elements * sizeof(double));
    if (block == nullptr) throw std::bad_alloc();
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(double);
    kernels::AdviseLargePages(block, bytes);
    // A middling array is touched here once, so that the threads of a
    // product do not all fault its pages in at the same moment.
    if (zeroed && bytes >= (256u << 10) && bytes < (16u << 20)) std::memset(block, 0, bytes);
    m_pElements = static_cast<double*>(block);
    return TRUE;
}

BOOL CRealMatrix::SetAt(int row, int col, double value)
{
    if (col < 0 || col >= m_nColCount || row < 0 || row >= m_nRowCount || m_pElements == nullptr) return FALSE;
    m_pElements[static_cast<long long>(row) * m_nColCount + col] = value;
    return TRUE;
}
