// CString::LoadString: a text of the string table by its number.
#include "platform/core/ResourceTypes.h"
#include "platform/core/String.h"

BOOL CString::LoadString(int id)
{
    const char* text = FindStringResource(id);
    if (text == nullptr) return FALSE;
    m_bytes = text;
    return TRUE;
}
