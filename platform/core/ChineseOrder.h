#pragma once
// The order of a sorted list (a combo box with CBS_SORT), as a Chinese user
// expects it: by the bytes of the texts in the Chinese code page 936 (GBK),
// which orders the common characters by their pinyin (乘法, 加法, 减法,
// 求逆) and puts Latin letters and digits first. Both hosts sort with it.

#include "base/String.h"

#include <string>
#include <string_view>

// The code page 936 bytes of a UTF-8 text. A character that code page lacks
// (or a byte that is no UTF-8) becomes 0xFF followed by its own bytes, so it
// sorts after every character of the code page, and still by its bytes.
std::string ChineseSortKey(std::string_view utf8);

// a before b in a sorted list.
bool ChineseListLess(const CString& a, const CString& b);
