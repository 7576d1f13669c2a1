// The menu commands, the about box, the extension combo box and the
// placeholder items that do nothing.
#include "platform/core/FileDialog.h"
#include "res/ResourceIds.h"
#include "res/Texts.h"
#include "ui/AboutInfoDlg.h"
#include "ui/CalculatorDlg.h"
#include "ui/RandomDataDlg.h"

void CCalculatorDlg::OnImportData()
{
    CFileDialog dlg(TRUE, "*.*", nullptr, OFN_ALLOWMULTISELECT, "*.txt", nullptr);
    if (dlg.DoModal() == IDOK) {
        // The chosen files are not read: importing is not available yet.
        MessageBox("加载文件失败..\t\t\n", kNoticeCaption, MB_ICONINFORMATION);
    }
}

void CCalculatorDlg::OnSelectExtension()
{
    MessageBox("没有找到指定的扩展模块dll,无法进行计算.", kNoticeCaption, MB_ICONINFORMATION);
}

void CCalculatorDlg::OnExtendedFeatures()
{
    CRandomDataDlg dlg;
    dlg.DoModal();
}

void CCalculatorDlg::OnShowAboutBox()
{
    CAboutInfoDlg dlgAbout;
    dlgAbout.DoModal();
}

void CCalculatorDlg::OnPlaceholder() {}
