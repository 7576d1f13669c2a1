/*
 * Enters matrices in the calculator window, presses the solver buttons and compares the result
 * field and the recorded boxes with exact text. Most cases are table rows giving the input, the
 * button, the expected result and the expected boxes, all run by one parameterised test. Refusals
 * appear in two forms: boxes owned by the window, for matrices that are not square, and boxes
 * without an owner. The last test takes its expected text from CRealMatrix instead, which ties the
 * window's output to the engine's for a fit with several columns.
 */
#include "matrix/RealMatrix.h"
#include "tests/window/CommandTestSupport.h"

namespace window_testing {
namespace {

// Expected where a matrix that is not square is refused with a box: the result field then shows
// this text and no failure message.
const char* const kPromptResult = "显示运算结果区域.";
// Shared by the singular matrix, where 1 * 4 - 2 * 2 = 0, and the empty input, which ends in the
// same refusal.
const Box kInvertZero = OwnerlessBox("信息提示", "抱歉，所求中间矩阵不能求逆.\n\t|A|=0的情况.");
// Expected for empty input, where a coefficient of 0.0000 is still shown beside the box.
const Box kFitSquare = OwnerlessBox("信息", "N*N型矩阵,方程系数唯一确定,无须最小二乘求系数..\t");

class SolverCommandTest : public CommandTableTest {};

// The values can be checked by hand. For the inverse of 4 7 / 2 6 the determinant is 24 - 14 = 10,
// so the first row is 6/10 and -7/10. For the LU case the factor is 6/4 = 1.5, which leaves 3 -
// 1.5 * 3 = -1.5 in U.
TEST_P(SolverCommandTest, ShowsTheResultOrRefuses)
{
    // The comparison is of text, so column widths, line ends and the sign of "-0.0000" count; a
    // change in the order of the arithmetic can alter that sign.
    RunCase();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SolverCommandTest,
    ::testing::Values(
        CommandCase{"Inverse",
                    "4 7\r\n2 6",
                    std::nullopt,
                    IDC_MATRIX_INVERSE,
                    "逆矩阵为:\r\n   0.6000  -0.7000\r\n  -0.2000   0.4000\r\n",
                    {}},
        CommandCase{"InverseZeroPivot",
                    "0 1\r\n1 0",
                    std::nullopt,
                    IDC_MATRIX_INVERSE,
                    "逆矩阵为:\r\n  -0.0000   1.0000\r\n   1.0000  -0.0000\r\n",
                    {}},
        CommandCase{"InverseSingular", "1 2\r\n2 4", std::nullopt, IDC_MATRIX_INVERSE, "求解逆矩阵失败", {kInvertZero}},
        CommandCase{"InverseNotSquare",
                    "1 2",
                    std::nullopt,
                    IDC_MATRIX_INVERSE,
                    kPromptResult,
                    {WindowBox("非 N*N 型矩阵，不能求逆.\t")}},
        CommandCase{"InverseEmpty", "", std::nullopt, IDC_MATRIX_INVERSE, "求解逆矩阵失败", {kInvertZero}},
        CommandCase{"Determinant", "2 1\r\n4 3", std::nullopt, IDC_MATRIX_DETERMINANT, "2.000000", {}},
        CommandCase{"DeterminantZeroPivot", "0 1\r\n1 0", std::nullopt, IDC_MATRIX_DETERMINANT, "-1.000000", {}},
        CommandCase{"DeterminantSingular", "0 1\r\n0 2", std::nullopt, IDC_MATRIX_DETERMINANT, "0.000000", {}},
        CommandCase{"DeterminantEmpty", "", std::nullopt, IDC_MATRIX_DETERMINANT, "0.000000", {}},
        CommandCase{"DeterminantNotSquare",
                    "1 2 3",
                    std::nullopt,
                    IDC_MATRIX_DETERMINANT,
                    kPromptResult,
                    {WindowBox("非N阶方阵,不能求行列式值,请重新输入.")}},
        CommandCase{"Triangular",
                    "2 1\r\n4 3",
                    std::nullopt,
                    IDC_MATRIX_TRIANGULARIZE,
                    "   2.0000    1.0000\r\n   0.0000    1.0000",
                    {}},
        CommandCase{"TriangularResidual",
                    "0.1 1\r\n0.3 2",
                    std::nullopt,
                    IDC_MATRIX_TRIANGULARIZE,
                    "   0.1000    1.0000\r\n  -0.0000   -1.0000",
                    {}},
        CommandCase{"TriangularWide",
                    "1 2 3\r\n4 5 6",
                    std::nullopt,
                    IDC_MATRIX_TRIANGULARIZE,
                    "   1.0000    2.0000    3.0000\r\n   0.0000   -3.0000   -6.0000",
                    {}},
        CommandCase{"TriangularZeroPivot",
                    "0 1\r\n2 3",
                    std::nullopt,
                    IDC_MATRIX_TRIANGULARIZE,
                    "   2.0000    3.0000\r\n   0.0000    1.0000",
                    {}},
        CommandCase{"LU",
                    "4 3\r\n6 3",
                    std::nullopt,
                    IDC_MATRIX_LU,
                    "分解后的L矩阵为:\r\n   1.0000    0.0000\r\n   1.5000    1.0000\r\n\r\n分解后的U矩阵为:\r\n"
                    "   4.0000    3.0000\r\n   0.0000   -1.5000",
                    {}},
        CommandCase{"LUZeroPivot", "0 1\r\n1 0", std::nullopt, IDC_MATRIX_LU, "求解失败", {}},
        CommandCase{"LUEmpty",
                    "",
                    std::nullopt,
                    IDC_MATRIX_LU,
                    "分解后的L矩阵为:\r\n   1.0000\r\n\r\n分解后的U矩阵为:\r\n   0.0000",
                    {}},
        CommandCase{"LUWide", "1 2 3\r\n4 5 6", std::nullopt, IDC_MATRIX_LU, "求解失败", {}},
        CommandCase{"LeastSquaresEmpty", "", "", IDC_LEAST_SQUARES, "方程系数为:\r\n   0.0000\r\n", {kFitSquare}},
        CommandCase{"LeastSquaresExact",
                    "1\r\n2",
                    "3\r\n5",
                    IDC_LEAST_SQUARES,
                    "方程系数为:\r\n   1.0000\r\n   2.0000\r\n",
                    {}},
        CommandCase{"LeastSquaresTooFewValues",
                    "1\r\n2\r\n3",
                    "2\r\n4",
                    IDC_LEAST_SQUARES,
                    "方程系数为:\r\n   0.0000\r\n",
                    {OwnerlessBox("信息", "因变量Y矩阵的数据行数少于自变量X矩阵的行数,数据不完整,请重新输入..\t")}},
        CommandCase{
            "LeastSquaresSingular",
            "1 1\r\n2 2\r\n3 3\r\n4 4",
            "1\r\n2\r\n3\r\n4",
            IDC_LEAST_SQUARES,
            "方程系数为:\r\n   0.0000\r\n",
            {OwnerlessBox("信息",
                          "最小二乘法求线性方程组系数失败,请检查数据的有效性.\n\t中间矩阵求逆出现|A|为0的情况.")}}),
    CaseName);

TEST_F(WindowTest, LeastSquaresShowsTheFitOfTheEngine)
{
    const char* const x = "1 0.5\r\n2 -1\r\n3 4\r\n4 2.5\r\n5 5";
    const char* const y = "1\r\n3\r\n2\r\n7\r\n4";
    // The click comes last, after both fields have been focused and filled.
    RunWindow(Join({Enter(IDC_MATRIX_ONE, x), Enter(IDC_MATRIX_TWO, y), {Click(IDC_LEAST_SQUARES)}}));
    CRealMatrix X, Y;
    // The engine parses the same strings that were pasted, so both sides start from the same
    // numbers.
    X.ParseText(x, " ", TRUE);
    Y.ParseText(y, " ", TRUE);
    const CRealMatrix C = X.LeastSquaresFit(X, Y);
    // Two columns of x and a constant give three coefficients. This also guards the next check,
    // which would pass if the window and the engine agreed on an empty or failed fit.
    EXPECT_EQ(C.GetRowCount(), 3);
    EXPECT_EQ(Text(IDC_RESULT), "方程系数为:\r\n" + C.FormatText(" ", TRUE).str() + "\r\n");
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
}  // namespace window_testing
