#pragma once
// The texts and caption of the least-squares fit's refusals, shared by the
// fit of matrices in memory and the fit streamed from files.

namespace fit_texts {

constexpr const char* kCaption = "信息";
constexpr const char* kSquare = "N*N型矩阵,方程系数唯一确定,无须最小二乘求系数..\t";
constexpr const char* kTooFewObservations = "N*(N+1)型矩阵,数据量不足,请重新输入..\t";
constexpr const char* kTooFewValues = "因变量Y矩阵的数据行数少于自变量X矩阵的行数,数据不完整,请重新输入..\t";
constexpr const char* kSingular = "最小二乘法求线性方程组系数失败,请检查数据的有效性.\n\t中间矩阵求逆出现|A|为0的情况.";

}  // namespace fit_texts
