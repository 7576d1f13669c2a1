#pragma once
// CRealMatrix: a dense row-major matrix of doubles that owns its elements.
// Matrices are values: copies are deep, operations return new matrices.
// Every operation works in double precision in one fixed order of
// operations, with no fused multiply-add; the tests' literal transcription
// of each algorithm is the judge of that order.

#include "base/String.h"
#include "base/Types.h"

class CRealMatrix {
public:
    CRealMatrix();                      // 1 x 1 holding 0.0
    CRealMatrix(int nRows, int nCols);  // zeros; a failing Resize is not reported
    CRealMatrix(const CRealMatrix& source);
    CRealMatrix& operator=(const CRealMatrix& source);
    // Moves hand the array over instead of copying it; the source is left
    // 0 x 0 without an array.
    CRealMatrix(CRealMatrix&& source) noexcept;
    CRealMatrix& operator=(CRealMatrix&& source) noexcept;
    virtual ~CRealMatrix();

    // Discards the contents and gives the matrix a zero-filled array. The
    // counts are stored first, so they stay even when this fails. FALSE for
    // a negative count or a size that cannot be represented; out of memory
    // raises std::bad_alloc.
    BOOL Resize(int nRows, int nCols);

    // Store with a bounds test: FALSE, storing nothing, outside the counts
    // or when the matrix has no array.
    BOOL SetAt(int row, int col, double value);

    // Unchecked read. The caller keeps 0 <= row < rows, 0 <= col < cols and
    // knows the matrix was sized successfully.
    double GetAt(int row, int col) const { return m_pElements[static_cast<long long>(row) * m_nColCount + col]; }

    int GetRowCount() const { return m_nRowCount; }
    int GetColCount() const { return m_nColCount; }

    // Text form. byLines TRUE: one row per line, fields separated by bytes
    // of delims. byLines FALSE: row count, column count, then the elements.
    BOOL ParseText(const CString& text, const CString& delims, BOOL byLines);
    CString FormatText(const CString& delims, BOOL byLines) const;

    // Arithmetic; the caller establishes the shapes (not tested here). A
    // product too large to be held raises std::bad_alloc.
    CRealMatrix Add(const CRealMatrix& other) const;       // same shape
    CRealMatrix Subtract(const CRealMatrix& other) const;  // same shape
    CRealMatrix Multiply(const CRealMatrix& other) const;  // other has GetColCount() rows
    CRealMatrix Transpose() const;

    // Forward elimination in place, exchanging rows only for a zero pivot
    // or a multiplier beyond the bound of kernels/PivotRule.h.
    double Determinant();
    BOOL Triangularize();

    // Gauss-Jordan inversion with complete pivoting, in place.
    BOOL Invert();

    // Doolittle factorisation without exchanges; L and U are distinct
    // matrices other than this one.
    BOOL DecomposeLU(CRealMatrix& L, CRealMatrix& U);

    // Coefficients b0..bn of y = b0 + b1 x1 + ... + bn xn by the normal
    // equations; reads nothing of this matrix. Every failure returns the
    // 1 x 1 marker holding 0.0, after a message box of its own.
    CRealMatrix LeastSquaresFit(const CRealMatrix& X, const CRealMatrix& Y) const;

    // The element array, row-major; null when the matrix has none.
    const double* Data() const { return m_pElements; }
    double* Data() { return m_pElements; }

private:
    // Resize without the zero fill: for a result whose every element is
    // written before it is read. Its pages are first touched by the threads
    // that compute into them.
    BOOL ResizeUnfilled(int nRows, int nCols);
    BOOL Allocate(int nRows, int nCols, bool zeroed);

    BOOL ParseLines(const CString& text, const CString& delims);
    BOOL ParseFlat(const CString& text, const CString& delims);
    long long ElementCount() const { return static_cast<long long>(m_nRowCount) * m_nColCount; }

    int m_nColCount;
    int m_nRowCount;
    double* m_pElements;
};
