#pragma once
// CPaintDC: painting of a dialog between BeginPaint and EndPaint.

#include "platform/core/WindowTypes.h"

class CDialog;

class CPaintDC {
public:
    explicit CPaintDC(CDialog* window);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    // The value WM_ICONERASEBKGND carries.
    WPARAM GetSafeHdc() const { return reinterpret_cast<WPARAM>(m_window); }
    BOOL DrawIcon(int x, int y, HICON icon);

private:
    CDialog* m_window;
};
