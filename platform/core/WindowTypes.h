#pragma once
// The window layer's own plain types: icon handles and rectangles.

#include "base/Types.h"

struct IconResource;
using HICON = const IconResource*;  // an icon of the resources; null when none

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};
