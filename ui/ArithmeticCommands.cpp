// The arithmetic commands: add, subtract and multiply the two matrices, or
// transpose the first, after testing that their shapes fit.
#include "matrix/RealMatrix.h"
#include "res/ResourceIds.h"
#include "res/Texts.h"
#include "ui/CalculatorDlg.h"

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

// The addition and the subtraction: both operands of one shape, else the
// refusal in a box owned by the window and an empty result field.
void CCalculatorDlg::RunSameShapeCommand(CRealMatrix (CRealMatrix::*operation)(const CRealMatrix&) const,
                                         const char* refusal)
{
    CRealMatrix A, B, R;
    UpdateData(TRUE);
    A.ParseText(m_strMatrixOne, " ", TRUE);
    B.ParseText(m_strMatrixTwo, " ", TRUE);
    if (SameShape(A, B)) {
        R = (A.*operation)(B);
        m_strResult = R.FormatText(" ", TRUE);
    } else {
        MessageBox(refusal, kNoticeCaption, MB_ICONINFORMATION);
        m_strResult.Empty();
    }
    SetDlgItemText(IDC_RESULT, m_strResult);
}

void CCalculatorDlg::OnMatrixMultiply()
{
    CRealMatrix A, B, R;
    UpdateData(TRUE);
    A.ParseText(m_strMatrixOne, " ", TRUE);
    B.ParseText(m_strMatrixTwo, " ", TRUE);
    if (B.GetRowCount() == A.GetColCount()) {
        R = A.Multiply(B);
        m_strResult = R.FormatText(" ", TRUE);
    } else {
        // No owner: the window stays usable while this box is shown.
        ::MessageBox("源矩阵列数不等于目标矩阵行数，不满足矩阵相成条件。", kNoticeCaption, MB_ICONINFORMATION);
        m_strResult.Empty();
    }
    SetDlgItemText(IDC_RESULT, m_strResult);
}

void CCalculatorDlg::OnMatrixTranspose()
{
    CRealMatrix A, R;
    UpdateData(TRUE);
    A.ParseText(m_strMatrixOne, " ", TRUE);
    R = A.Transpose();
    m_strResult = R.FormatText(" ", TRUE);
    SetDlgItemText(IDC_RESULT, m_strResult);
}
