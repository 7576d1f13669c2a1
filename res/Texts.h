#pragma once
// Texts that more than one part of the window shows.

// The caption of the window's message boxes.
inline constexpr const char* kNoticeCaption = "信息提示";

// Shown when a command runs out of memory; the typed matrices stay as they are.
inline constexpr const char* kOutOfMemoryText =
    "内存不足,无法完成本次运算.\n请减小矩阵的规模后重试,已输入的数据保持不变.";
