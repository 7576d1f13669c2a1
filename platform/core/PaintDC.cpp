/*
 * Ties the host's BeginPaint and EndPaint to this object's lifetime, so leaving the scope ends the
 * painting.
 */
#include "platform/core/PaintDC.h"

#include "platform/core/Host.h"

CPaintDC::CPaintDC(CDialog* window) : m_window(window)
{
    GetHost().BeginPaint(*m_window);
}

CPaintDC::~CPaintDC()
{
    GetHost().EndPaint(*m_window);
}

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon)
{
    if (icon == nullptr) return FALSE;
    GetHost().DrawIcon(*m_window, x, y, icon);
    return TRUE;
}
