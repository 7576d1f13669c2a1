// The arithmetic commands: add, subtract and multiply the two matrices, or
// transpose the first, after testing that their shapes fit. Parsing,
// computing and formatting are the command's long work (LongWork.h); the
// boxes and the result field follow on the window's thread.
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
    UpdateData(TRUE);
    // Read in place: commands run one at a time, so nothing changes the members meanwhile.
    const CString& one = m_strMatrixOne;
    const CString& two = m_strMatrixTwo;
    bool fits = false;
    CRealMatrix R;
    CString result;
    const BOOL done = RunLongWork([&](CWorkProgress& progress) {
        progress.Step(WorkStep::Computing);
        CRealMatrix A, B;
        A.ParseText(one, " ", TRUE);
        B.ParseText(two, " ", TRUE);
        fits = shapes(A, B);
        if (!fits) return;
        R = (A.*operation)(B);
        result = R.FormatText(" ", TRUE);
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
    UpdateData(TRUE);
    const CString& one = m_strMatrixOne;  // read in place: commands run one at a time
    CRealMatrix R;
    CString result;
    const BOOL done = RunLongWork([&](CWorkProgress& progress) {
        progress.Step(WorkStep::Computing);
        CRealMatrix A;
        A.ParseText(one, " ", TRUE);
        R = A.Transpose();
        result = R.FormatText(" ", TRUE);
    });
    if (!done) return;
    m_strResult = result;
    PublishResult(ResultRole::Result, std::move(R));
    SetDlgItemText(IDC_RESULT, m_strResult);
}
