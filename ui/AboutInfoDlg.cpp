/*
 * Binds the about box to its template; data exchange adds no fields to the base's.
 */
#include "ui/AboutInfoDlg.h"

#include "res/ResourceIds.h"

CAboutInfoDlg::CAboutInfoDlg(CDialog* parent) : CDialog(IDD_ABOUTBOX, parent) {}

void CAboutInfoDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}
