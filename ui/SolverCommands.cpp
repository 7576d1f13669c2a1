// The solver commands on matrix one: inverse, determinant, triangular form,
// LU decomposition, and the least-squares fit of matrix two on matrix one.
#include "matrix/RealMatrix.h"
#include "res/ResourceIds.h"
#include "res/Texts.h"
#include "ui/CalculatorDlg.h"

void CCalculatorDlg::OnMatrixInverse()
{
    CRealMatrix A;
    UpdateData(TRUE);
    A.ParseText(m_strMatrixOne, " ", TRUE);
    if (A.GetColCount() != A.GetRowCount()) {
        MessageBox("非 N*N 型矩阵，不能求逆.\t", kNoticeCaption, MB_ICONINFORMATION);
        return;
    }
    if (A.Invert()) {
        m_strResult = A.FormatText("", TRUE);
        m_strOutput.Format("逆矩阵为:\r\n%s\r\n", m_strResult.GetString());
        SetDlgItemText(IDC_RESULT, m_strOutput);
    } else {
        m_strResult = "求解逆矩阵失败";
        SetDlgItemText(IDC_RESULT, m_strResult);
    }
}

void CCalculatorDlg::OnMatrixDeterminant()
{
    CRealMatrix A;
    UpdateData(TRUE);
    A.ParseText(m_strMatrixOne, " ", TRUE);
    if (A.GetRowCount() != A.GetColCount()) {
        MessageBox("非N阶方阵,不能求行列式值,请重新输入.", kNoticeCaption, MB_ICONINFORMATION);
        return;
    }
    const double d = A.Determinant();
    m_strOutput.Format("%f", d);
    SetDlgItemText(IDC_RESULT, m_strOutput);
}

void CCalculatorDlg::OnMatrixTriangularize()
{
    CRealMatrix A;
    UpdateData(TRUE);
    A.ParseText(m_strMatrixOne, " ", TRUE);
    A.Triangularize();
    m_strResult = A.FormatText(" ", TRUE);
    UpdateData(FALSE);  // IDC_MATRIX_ONE and IDC_MATRIX_TWO get back what was read from them
}

void CCalculatorDlg::OnMatrixDecomposeLU()
{
    CRealMatrix A, L, U;
    UpdateData(TRUE);
    A.ParseText(m_strMatrixOne, " ", TRUE);
    if (A.DecomposeLU(L, U)) {
        m_strOutput.Format("分解后的L矩阵为:\r\n%s\r\n\r\n分解后的U矩阵为:\r\n%s", L.FormatText(" ", TRUE).GetString(),
                           U.FormatText(" ", TRUE).GetString());
    } else {
        m_strOutput = "求解失败";
    }
    SetDlgItemText(IDC_RESULT, m_strOutput);
}

void CCalculatorDlg::OnLeastSquares()
{
    CRealMatrix X, Y, C;
    UpdateData(TRUE);
    X.ParseText(m_strMatrixOne, " ", TRUE);
    Y.ParseText(m_strMatrixTwo, " ", TRUE);
    C = X.LeastSquaresFit(X, Y);  // shows its own refusals and returns [0.0]
    m_strResult = C.FormatText(" ", TRUE);
    m_strOutput.Format("方程系数为:\r\n%s\r\n", m_strResult.GetString());
    SetDlgItemText(IDC_RESULT, m_strOutput);
}
