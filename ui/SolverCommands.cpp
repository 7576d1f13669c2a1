// The solver commands on matrix one: inverse, determinant, triangular form,
// LU decomposition, and the least-squares fit of matrix two on matrix one.
// Parsing, solving and formatting are the command's long work (LongWork.h);
// the engine's own boxes appear from within it, in order; the window's
// boxes and fields follow on the window's thread.
#include "matrix/RealMatrix.h"
#include "res/ResourceIds.h"
#include "res/Texts.h"
#include "ui/CalculatorDlg.h"
#include "ui/ResultMatrices.h"

#include <utility>

void CCalculatorDlg::OnMatrixInverse()
{
    UpdateData(TRUE);
    const CString& one = m_strMatrixOne;  // read in place: commands run one at a time
    bool square = false, inverted = false;
    CRealMatrix A;
    CString result;
    const BOOL done = RunLongWork([&](CWorkProgress& progress) {
        progress.Step(WorkStep::Computing);
        A.ParseText(one, " ", TRUE);
        square = A.GetColCount() == A.GetRowCount();
        if (!square) return;
        inverted = A.Invert();  // shows its own refusals
        if (inverted) result = A.FormatText("", TRUE);
    });
    if (!done) return;
    if (!square) {
        MessageBox("非 N*N 型矩阵，不能求逆.\t", kNoticeCaption, MB_ICONINFORMATION);
        return;
    }
    if (inverted) {
        m_strResult = result;
        PublishResult(ResultRole::Result, std::move(A));
        m_strOutput.Format("逆矩阵为:\r\n%s\r\n", m_strResult.GetString());
        SetDlgItemText(IDC_RESULT, m_strOutput);
    } else {
        m_strResult = "求解逆矩阵失败";
        SetDlgItemText(IDC_RESULT, m_strResult);
    }
}

void CCalculatorDlg::OnMatrixDeterminant()
{
    UpdateData(TRUE);
    const CString& one = m_strMatrixOne;  // read in place: commands run one at a time
    bool square = false;
    double d = 0.0;
    const BOOL done = RunLongWork([&](CWorkProgress& progress) {
        progress.Step(WorkStep::Computing);
        CRealMatrix A;
        A.ParseText(one, " ", TRUE);
        square = A.GetRowCount() == A.GetColCount();
        if (square) d = A.Determinant();
    });
    if (!done) return;
    if (!square) {
        MessageBox("非N阶方阵,不能求行列式值,请重新输入.", kNoticeCaption, MB_ICONINFORMATION);
        return;
    }
    m_strOutput.Format("%f", d);
    CRealMatrix value(1, 1);
    value.SetAt(0, 0, d);
    PublishResult(ResultRole::Result, std::move(value));
    SetDlgItemText(IDC_RESULT, m_strOutput);
}

void CCalculatorDlg::OnMatrixTriangularize()
{
    UpdateData(TRUE);
    const CString& one = m_strMatrixOne;  // read in place: commands run one at a time
    CRealMatrix A;
    CString result;
    const BOOL done = RunLongWork([&](CWorkProgress& progress) {
        progress.Step(WorkStep::Computing);
        A.ParseText(one, " ", TRUE);
        A.Triangularize();
        result = A.FormatText(" ", TRUE);
    });
    if (!done) return;
    m_strResult = result;
    PublishResult(ResultRole::Result, std::move(A));
    UpdateData(FALSE);  // IDC_MATRIX_ONE and IDC_MATRIX_TWO get back what was read from them
}

void CCalculatorDlg::OnMatrixDecomposeLU()
{
    UpdateData(TRUE);
    const CString& one = m_strMatrixOne;  // read in place: commands run one at a time
    CRealMatrix L, U;
    bool factored = false;
    CString output;
    const BOOL done = RunLongWork([&](CWorkProgress& progress) {
        progress.Step(WorkStep::Computing);
        CRealMatrix A;
        A.ParseText(one, " ", TRUE);
        factored = A.DecomposeLU(L, U);
        if (factored) {
            output.Format("分解后的L矩阵为:\r\n%s\r\n\r\n分解后的U矩阵为:\r\n%s", L.FormatText(" ", TRUE).GetString(),
                          U.FormatText(" ", TRUE).GetString());
        } else {
            output = "求解失败";
        }
    });
    if (!done) return;
    m_strOutput = output;
    if (factored) {
        PublishResult(ResultRole::Lower, std::move(L));
        PublishResult(ResultRole::Upper, std::move(U));
    }
    SetDlgItemText(IDC_RESULT, m_strOutput);
}

void CCalculatorDlg::OnLeastSquares()
{
    UpdateData(TRUE);
    // Read in place: commands run one at a time, so nothing changes the members meanwhile.
    const CString& one = m_strMatrixOne;
    const CString& two = m_strMatrixTwo;
    CRealMatrix C;
    CString result;
    const BOOL done = RunLongWork([&](CWorkProgress& progress) {
        progress.Step(WorkStep::Computing);
        CRealMatrix X, Y;
        X.ParseText(one, " ", TRUE);
        Y.ParseText(two, " ", TRUE);
        C = X.LeastSquaresFit(X, Y);  // shows its own refusals and returns [0.0]
        result = C.FormatText(" ", TRUE);
    });
    if (!done) return;
    m_strResult = result;
    PublishResult(ResultRole::Result, std::move(C));
    m_strOutput.Format("方程系数为:\r\n%s\r\n", m_strResult.GetString());
    SetDlgItemText(IDC_RESULT, m_strOutput);
}
