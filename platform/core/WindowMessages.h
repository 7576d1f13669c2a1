#pragma once
// Message, notification and command numbers of the window layer. They are
// fixed numbers: message-map tables, the hosts and the tests all name them.

#include "platform/core/WindowTypes.h"
#include "res/WindowStyles.h"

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

// Open-file dialog flags
constexpr UINT OFN_ALLOWMULTISELECT = 0x00000200u;
