#pragma once
// CMenu: a menu loaded from the resources, or the system menu of a dialog.

#include "base/String.h"
#include "platform/core/WindowTypes.h"
#include "res/ResourceTypes.h"

class CDialog;

class CMenu {
public:
    CMenu() = default;

    // Loads menu resource id; FALSE when there is none.
    BOOL LoadMenu(int id);
    const MenuTemplate* GetTemplate() const { return m_template; }

    // Appends to a system menu (MF_SEPARATOR, or MF_STRING with id and text).
    // A loaded menu resource is fixed: FALSE.
    BOOL AppendMenu(UINT flags, UINT id = 0, const CString& text = CString());

private:
    friend class CDialog;
    const MenuTemplate* m_template = nullptr;
    CDialog* m_systemMenuOf = nullptr;
};
