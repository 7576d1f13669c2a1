#pragma once
// CFileDialog: the common open-file (or save-file) dialog.

#include "base/String.h"
#include "platform/core/Host.h"
#include "platform/core/WindowTypes.h"

#include <vector>

class CFileDialog {
public:
    CFileDialog(BOOL openFileDialog, const char* defaultExtension = nullptr, const char* fileName = nullptr,
                UINT flags = 0, const char* filter = nullptr, CDialog* parent = nullptr);

    int DoModal();  // IDOK when the user chose at least one file
    const std::vector<CString>& GetPathNames() const { return m_paths; }

private:
    FileDialogRequest m_request;
    std::vector<CString> m_paths;
};
