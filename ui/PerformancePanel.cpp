// The least-squares performance test: a random M x N problem, fitted and
// timed, and the limits on M and N while they are typed. The generation,
// the fit and the formatting are the command's long work (LongWork.h), the
// cancel flag looked at between every two of them.
#include "matrix/Cancellation.h"
#include "matrix/RealMatrix.h"
#include "res/ResourceIds.h"
#include "res/Texts.h"
#include "ui/CalculatorDlg.h"
#include "ui/ResultMatrices.h"

#include "matrix/RandomDigits.h"
#include <utility>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kMaxRows = 1000000;
constexpr int kMaxColumns = 500;

// Whole milliseconds of a monotonic clock: the span of a test never goes
// negative or wraps, whatever the wall clock does meanwhile.
long long MonotonicMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The digits in blocks, so that a cancelled test stops between them; the
// draws run on from block to block exactly as in one fill.
void FillDigitsInBlocks(double* out, long long count)
{
    constexpr long long kBlock = 1LL << 28;  // a fraction of a second of drawing
    for (long long first = 0; first < count; first += kBlock) {
        ThrowIfCancelled();
        FillRandomDigits(out + first, std::min(kBlock, count - first));
    }
}

}  // namespace

void CCalculatorDlg::OnPerformanceTest()
{
    const int M = GetDlgItemInt(IDC_ROW_COUNT, nullptr, TRUE);
    const int N = GetDlgItemInt(IDC_COLUMN_COUNT, nullptr, TRUE);
    UpdateData(TRUE);
    // The data edits as they were, so that text typed into them meanwhile
    // (while a box of the fit is open) is not overwritten by the data.
    const CString typedOne = m_strMatrixOne;
    const CString typedTwo = m_strMatrixTwo;
    if (M == 0 || N == 0) {
        MessageBox("数据为空,请先输入要随机生成的矩阵行列数.", kNoticeCaption, MB_ICONINFORMATION);
        return;
    }
    if (M < 0 || N < 0) {
        MessageBox("矩阵行列数不能为负数,请输入正整数.", kNoticeCaption, MB_ICONINFORMATION);
        return;
    }

    // Generating, fitting and formatting are the long work; the fields are
    // written afterwards, so a cancelled test leaves every one as it was.
    CString elapsed, result, dataOne, dataTwo;
    CRealMatrix R;
    const BOOL done = RunLongWork([&](CWorkProgress& progress) {
        progress.Step(WorkStep::Generating);
        CRealMatrix X(M, N);
        CRealMatrix Y(M, 1);
        SeedRandomDigits();
        FillDigitsInBlocks(X.Data(), static_cast<long long>(M) * N);  // row by row: the first M x N draws
        FillDigitsInBlocks(Y.Data(), M);                              // then the next M
        ThrowIfCancelled();

        progress.Step(WorkStep::Computing);
        const long long start = MonotonicMilliseconds();
        R = X.LeastSquaresFit(X, Y);
        const long long end = MonotonicMilliseconds();
        const double seconds = static_cast<double>(end - start) * 0.001;
        ThrowIfCancelled();

        progress.Step(WorkStep::Showing);
        elapsed.Format("所耗费时间:%8.6f秒", seconds);
        result = R.FormatText(" ", TRUE);
        if (M <= 100 && N <= 100) {
            dataOne = X.FormatText("", TRUE);
            dataTwo = Y.FormatText("", TRUE);
        }
        ThrowIfCancelled();
    });
    if (!done) return;

    SetDlgItemText(IDC_ELAPSED_TIME, elapsed);
    m_strResult = result;
    m_strOutput.Format("性能测试方程系数矩阵为:\r\n系数矩阵行数为< %d >\r\n%s\r\n", R.GetRowCount(),
                       m_strResult.GetString());
    PublishResult(ResultRole::Result, std::move(R));
    SetDlgItemText(IDC_RESULT, m_strOutput);

    if (M > 100 || N > 100) dataOne = dataTwo = "所求矩阵行列数大于100\r\n\r\nEDIT控件放弃显示数据 ";
    // An edit the user has typed into since the start keeps the typing.
    if (!TypedIntoSince(IDC_MATRIX_ONE, typedOne)) WriteMatrixEdit(IDC_MATRIX_ONE, dataOne);
    if (!TypedIntoSince(IDC_MATRIX_TWO, typedTwo)) WriteMatrixEdit(IDC_MATRIX_TWO, dataTwo);
}

void CCalculatorDlg::OnChangeRowCount()
{
    if (GetDlgItemInt(IDC_ROW_COUNT, nullptr, TRUE) > kMaxRows) {
        MessageBox("为了测试稳定性,请将行数据设置为小于100W.", kNoticeCaption, MB_ICONINFORMATION);
        SetDlgItemText(IDC_ROW_COUNT, "");
    }
}

void CCalculatorDlg::OnChangeColumnCount()
{
    if (GetDlgItemInt(IDC_COLUMN_COUNT, nullptr, TRUE) > kMaxColumns) {
        MessageBox("矩阵列数要输出于VC控件,EDIT控件不支持过大数据.\n故为求稳定,请将矩阵列数限制在100列以内!",
                   kNoticeCaption, MB_ICONINFORMATION);
        SetDlgItemText(IDC_COLUMN_COUNT, "");
    }
}
