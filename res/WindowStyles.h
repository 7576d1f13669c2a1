#pragma once
// Style bits of the dialog templates and their controls: part of the
// resources' vocabulary, read by both hosts when they build a window.

#include "base/Types.h"

// Window styles
constexpr UINT WS_POPUP = 0x80000000u;
constexpr UINT WS_VISIBLE = 0x10000000u;
constexpr UINT WS_CAPTION = 0x00C00000u;
constexpr UINT WS_BORDER = 0x00800000u;
constexpr UINT WS_VSCROLL = 0x00200000u;
constexpr UINT WS_HSCROLL = 0x00100000u;
constexpr UINT WS_SYSMENU = 0x00080000u;
constexpr UINT WS_THICKFRAME = 0x00040000u;
constexpr UINT WS_GROUP = 0x00020000u;
constexpr UINT WS_TABSTOP = 0x00010000u;
constexpr UINT WS_MINIMIZEBOX = 0x00020000u;  // the bit of WS_GROUP: a frame style, not a control one
constexpr UINT WS_MAXIMIZEBOX = 0x00010000u;  // the bit of WS_TABSTOP: a frame style, not a control one
constexpr UINT WS_EX_CLIENTEDGE = 0x00000200u;
constexpr UINT WS_EX_STATICEDGE = 0x00020000u;
constexpr UINT WS_EX_APPWINDOW = 0x00040000u;

// Dialog styles
constexpr UINT DS_SETFONT = 0x40u;
constexpr UINT DS_MODALFRAME = 0x80u;
constexpr UINT DS_3DLOOK = 0x0004u;

// Edit styles
constexpr UINT ES_MULTILINE = 0x0004u;
constexpr UINT ES_AUTOVSCROLL = 0x0040u;
constexpr UINT ES_AUTOHSCROLL = 0x0080u;
constexpr UINT ES_WANTRETURN = 0x1000u;

// Static styles
constexpr UINT SS_ICON = 0x0003u;
constexpr UINT SS_LEFTNOWORDWRAP = 0x000Cu;
constexpr UINT SS_NOPREFIX = 0x0080u;
constexpr UINT SS_CENTERIMAGE = 0x0200u;

// Button styles
constexpr UINT BS_DEFPUSHBUTTON = 0x0001u;
constexpr UINT BS_GROUPBOX = 0x0007u;
constexpr UINT BS_FLAT = 0x8000u;

// Combo box styles
constexpr UINT CBS_DROPDOWNLIST = 0x0003u;
constexpr UINT CBS_SORT = 0x0100u;
