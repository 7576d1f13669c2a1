/*
 * Looks up menu templates and forwards appended system menu entries to the host.
 */
#include "platform/core/Menu.h"
#include "res/Resources.h"

#include "platform/core/Host.h"

BOOL CMenu::LoadMenu(int id)
{
    // A failed lookup also drops the template loaded before.
    m_template = FindMenuTemplate(id);
    return m_template ? TRUE : FALSE;
}

BOOL CMenu::AppendMenu(UINT flags, UINT id, const CString& text)
{
    if (m_systemMenuOf == nullptr) return FALSE;
    GetHost().AppendSystemMenu(*m_systemMenuOf, flags, id, text);
    return TRUE;
}
