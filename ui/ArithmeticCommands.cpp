// The arithmetic commands: add, subtract and multiply the two matrices, or
// transpose the first, after testing that their shapes fit. Parsing,
// computing and formatting are the command's long work (MatrixCommand.cpp);
// the boxes and the result field follow on the window's thread.
#include "matrix/RealMatrix.h"
#include "res/ResourceIds.h"
#include "res/Texts.h"
#include "ui/CalculatorDlg.h"
#include "ui/ResultMatrices.h"

#include <utility>

namespace {

bool SameShape(const CRealMatrix& a, const CRealMatrix& b)
{
    return b.GetRowCount() == a.GetRowCount() && b.GetColCount() == a.GetColCount();
}

}  // namespace

void CCalculatorDlg::OnMatrixAdd()
{
    RunSameShapeCommand(&CRealMatrix::Add, "矩阵行列数不对应相等，不满足矩阵加法要求。");
}

void CCalculatorDlg::OnMatrixSubtract()
{
    RunSameShapeCommand(&CRealMatrix::Subtract, "矩阵行列数不对应相等，不满足矩阵减法要求。");
}

// Both operands parsed and, when shapes says they fit, combined by operation
// off the window's thread; the result is shown when they fit. Refused: the
// caller shows its refusal and empties the result field.
CCalculatorDlg::TwoOperandOutcome
CCalculatorDlg::RunTwoOperandCommand(CRealMatrix (CRealMatrix::*operation)(const CRealMatrix&) const,
                                     bool (*shapes)(const CRealMatrix&, const CRealMatrix&))
{
    bool fits = false;
    CRealMatrix R;
    CString result;
    const bool done = RunMatrixCommand(
        Operands::OneAndTwo,
        [&](CRealMatrix& A, CRealMatrix& B) {
            fits = shapes(A, B);
            if (fits) R = (A.*operation)(B);
        },
        [&] {
            if (fits) result = R.FormatText(" ", TRUE);
        });
    if (!done) return TwoOperandOutcome::Cancelled;
    if (!fits) return TwoOperandOutcome::Refused;
    m_strResult = result;
    PublishResult(ResultRole::Result, std::move(R));
    SetDlgItemText(IDC_RESULT, m_strResult);
    return TwoOperandOutcome::Shown;
}

// The addition and the subtraction: both operands of one shape, else the
// refusal in a box owned by the window and an empty result field.
void CCalculatorDlg::RunSameShapeCommand(CRealMatrix (CRealMatrix::*operation)(const CRealMatrix&) const,
                                         const char* refusal)
{
    if (RunTwoOperandCommand(operation, &SameShape) != TwoOperandOutcome::Refused) return;
    MessageBox(refusal, kNoticeCaption, MB_ICONINFORMATION);
    m_strResult.Empty();
    SetDlgItemText(IDC_RESULT, m_strResult);
}

void CCalculatorDlg::OnMatrixMultiply()
{
    const auto chained = [](const CRealMatrix& a, const CRealMatrix& b) { return b.GetRowCount() == a.GetColCount(); };
    if (RunTwoOperandCommand(&CRealMatrix::Multiply, chained) != TwoOperandOutcome::Refused) return;
    // No owner: the window stays usable while this box is shown.
    ::MessageBox("源矩阵列数不等于目标矩阵行数，不满足矩阵相成条件。", kNoticeCaption, MB_ICONINFORMATION);
    m_strResult.Empty();
    SetDlgItemText(IDC_RESULT, m_strResult);
}

void CCalculatorDlg::OnMatrixTranspose()
{
    CRealMatrix R;
    CString result;
    if (!RunMatrixCommand(
            Operands::One, [&](CRealMatrix& A, CRealMatrix&) { R = A.Transpose(); },
            [&] { result = R.FormatText(" ", TRUE); }))
        return;
    m_strResult = result;
    PublishResult(ResultRole::Result, std::move(R));
    SetDlgItemText(IDC_RESULT, m_strResult);
}
