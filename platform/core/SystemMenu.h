#pragma once
// The entries a dialog's system menu starts with, from its window style:
// restore, move, minimise (with a minimise box), maximise (with a
// maximise box), close. Both hosts show the same list.

#include "base/String.h"
#include "platform/core/WindowMessages.h"
#include "platform/core/WindowTypes.h"

#include <vector>

struct SystemMenuItem {
    UINT flags;    // MF_STRING or MF_SEPARATOR
    UINT id;       // SC_* or an id the program appended
    CString text;  // "&" marks the access key
};

inline std::vector<SystemMenuItem> StandardSystemMenu(UINT windowStyle)
{
    std::vector<SystemMenuItem> items;
    items.push_back({MF_STRING, SC_RESTORE, "还原(&R)"});
    items.push_back({MF_STRING, SC_MOVE, "移动(&M)"});
    if (windowStyle & WS_THICKFRAME) items.push_back({MF_STRING, SC_SIZE, "大小(&S)"});
    if (windowStyle & WS_MINIMIZEBOX) items.push_back({MF_STRING, SC_MINIMIZE, "最小化(&N)"});
    if (windowStyle & WS_MAXIMIZEBOX) items.push_back({MF_STRING, SC_MAXIMIZE, "最大化(&X)"});
    items.push_back({MF_SEPARATOR, 0, ""});
    items.push_back({MF_STRING, SC_CLOSE, "关闭(&C)\tAlt+F4"});
    return items;
}
