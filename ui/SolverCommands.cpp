// The solver commands on matrix one: inverse, determinant, triangular form,
// LU decomposition, and the least-squares fit of matrix two on matrix one.
// Parsing, solving and formatting are the command's long work
// (MatrixCommand.cpp); the engine's own boxes appear from within it, in
// order; the window's boxes and fields follow on the window's thread.
#include "matrix/RealMatrix.h"
#include "res/ResourceIds.h"
#include "res/Texts.h"
#include "ui/CalculatorDlg.h"
#include "ui/ResultMatrices.h"

#include <utility>

void CCalculatorDlg::OnMatrixInverse()
{
    bool square = false, inverted = false;
    CRealMatrix inverse;
    CString result;
    const bool done = RunMatrixCommand(
        Operands::One,
        [&](CRealMatrix& A, CRealMatrix&) {
            square = A.GetColCount() == A.GetRowCount();
            if (!square) return;
            inverted = A.Invert();  // shows its own refusals
            if (inverted) inverse = std::move(A);
        },
        [&] {
            if (inverted) result = inverse.FormatText("", TRUE);
        });
    if (!done) return;
    if (!square) {
        MessageBox("非 N*N 型矩阵，不能求逆.\t", kNoticeCaption, MB_ICONINFORMATION);
        return;
    }
    if (inverted) {
        m_strResult = result;
        PublishResult(ResultRole::Result, std::move(inverse));
        m_strOutput.Format("逆矩阵为:\r\n%s\r\n", m_strResult.GetString());
        SetDlgItemText(IDC_RESULT, m_strOutput);
    } else {
        m_strResult = "求解逆矩阵失败";
        SetDlgItemText(IDC_RESULT, m_strResult);
    }
}

void CCalculatorDlg::OnMatrixDeterminant()
{
    bool square = false;
    double d = 0.0;
    CString output;
    const bool done = RunMatrixCommand(
        Operands::One,
        [&](CRealMatrix& A, CRealMatrix&) {
            square = A.GetRowCount() == A.GetColCount();
            if (square) d = A.Determinant();
        },
        [&] {
            if (square) output.Format("%f", d);
        });
    if (!done) return;
    if (!square) {
        MessageBox("非N阶方阵,不能求行列式值,请重新输入.", kNoticeCaption, MB_ICONINFORMATION);
        return;
    }
    m_strOutput = output;
    CRealMatrix value(1, 1);
    value.SetAt(0, 0, d);
    PublishResult(ResultRole::Result, std::move(value));
    SetDlgItemText(IDC_RESULT, m_strOutput);
}

void CCalculatorDlg::OnMatrixTriangularize()
{
    CRealMatrix triangular;
    CString result;
    if (!RunMatrixCommand(
            Operands::One,
            [&](CRealMatrix& A, CRealMatrix&) {
                A.Triangularize();
                triangular = std::move(A);
            },
            [&] { result = triangular.FormatText(" ", TRUE); }))
        return;
    m_strResult = result;
    PublishResult(ResultRole::Result, std::move(triangular));
    // Edits 1004 and 1005 are not written back: they would get what was read
    // from them at the start, so text typed meanwhile would be lost.
    SetDlgItemText(IDC_RESULT, m_strResult);
}

void CCalculatorDlg::OnMatrixDecomposeLU()
{
    CRealMatrix L, U;
    bool factored = false;
    CString output;
    if (!RunMatrixCommand(
            Operands::One, [&](CRealMatrix& A, CRealMatrix&) { factored = A.DecomposeLU(L, U); },
            [&] {
                if (factored) {
                    output.Format("分解后的L矩阵为:\r\n%s\r\n\r\n分解后的U矩阵为:\r\n%s",
                                  L.FormatText(" ", TRUE).GetString(), U.FormatText(" ", TRUE).GetString());
                } else {
                    output = "求解失败";
                }
            }))
        return;
    m_strOutput = output;
    if (factored) {
        PublishResult(ResultRole::Lower, std::move(L));
        PublishResult(ResultRole::Upper, std::move(U));
    }
    SetDlgItemText(IDC_RESULT, m_strOutput);
}

void CCalculatorDlg::OnLeastSquares()
{
    CRealMatrix C;
    CString result;
    if (!RunMatrixCommand(
            Operands::OneAndTwo,
            [&](CRealMatrix& X, CRealMatrix& Y) {
                C = X.LeastSquaresFit(X, Y);  // shows its own refusals and returns [0.0]
            },
            [&] { result = C.FormatText(" ", TRUE); }))
        return;
    m_strResult = result;
    PublishResult(ResultRole::Result, std::move(C));
    m_strOutput.Format("方程系数为:\r\n%s\r\n", m_strResult.GetString());
    SetDlgItemText(IDC_RESULT, m_strOutput);
}
