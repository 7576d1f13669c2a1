#pragma once
// Message, notification, command and style numbers of the window layer.
// The values are those of the other platform, so that ids and styles in the
// resources read the same there and here.

#include "platform/core/Types.h"

// Window messages
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;

// Notifications carried by WM_COMMAND
constexpr UINT BN_CLICKED = 0;
constexpr UINT EN_SETFOCUS = 0x0100;
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT CBN_SELENDOK = 9;

// System commands
constexpr UINT SC_SIZE = 0xF000;
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

// Commands
constexpr int ID_HELP = 57670;

// WM_SETICON
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

// Menus
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;

// GetSystemMetrics
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;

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
constexpr UINT WS_MINIMIZEBOX = 0x00020000u;  // same bit as WS_GROUP, on windows
constexpr UINT WS_MAXIMIZEBOX = 0x00010000u;  // same bit as WS_TABSTOP, on windows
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

// Open-file dialog flags
constexpr UINT OFN_ALLOWMULTISELECT = 0x00000200u;
