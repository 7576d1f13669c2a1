/*
 * Packs the caller's arguments into one request at construction; DoModal passes it to the
 * installed host and keeps the paths that come back.
 */
#include "platform/core/FileDialog.h"

#include "platform/core/MessageBox.h"

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExtension, const char* fileName, UINT flags,
                         const char* filter, CDialog* parent)
    : m_request{openFileDialog, defaultExtension, fileName, flags, filter, parent}
{
}

int CFileDialog::DoModal()
{
    FileDialogResult result = GetHost().RunFileDialog(m_request);
    // An IDOK without paths becomes IDCANCEL, so a caller may read the first path after IDOK.
    if (result.code == IDOK && result.paths.empty()) result.code = IDCANCEL;
    m_paths = std::move(result.paths);
    return result.code;
}
