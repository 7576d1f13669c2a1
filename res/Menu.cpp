// Menu 129, the calculator window's menu bar.
#include "res/ResourceIds.h"
#include "res/ResourceTypes.h"
#include "res/Resources.h"

namespace {

// The ids are the command numbers that tell the entries apart; the texts can change without
// touching any handler.
const MenuItemTemplate kFileItems[] = {
    {ID_FILE_IMPORT, "导入数据"},
    {ID_FILE_EXPORT, "导出数据"},
    {ID_FILE_SAVE, "保存"},
    {ID_FILE_EXIT, "退出"},
};
const MenuItemTemplate kEditItems[] = {
    {ID_EDIT_COPY, "复制"},
    {ID_EDIT_PASTE, "粘贴"},
    {ID_EDIT_CUT, "剪切"},
};
const MenuItemTemplate kExtendItems[] = {
    {ID_EXTENDED_FEATURES, "扩展功能"},
    {ID_HELP_ABOUT, "帮助信息"},
};
// The letter after the ampersand is the popup's access key, so it has to differ between popups: F,
// E and W here.
const MenuPopupTemplate kPopups[] = {
    {"文件(&F)", kFileItems},
    {"编辑(&E)", kEditItems},
    {"扩展(&W)", kExtendItems},
};
const MenuTemplate kMainMenu = {IDR_MAIN_MENU, kPopups};

}  // namespace

const MenuTemplate* FindMenuTemplate(int id)
{
    return id == IDR_MAIN_MENU ? &kMainMenu : nullptr;
}
