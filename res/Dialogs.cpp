// Dialog templates 100 (about box), 102 (calculator window) and 131 (random
// data dialog): every control in template order, positions and sizes in
// dialog units.
#include "res/ResourceIds.h"
#include "res/ResourceTypes.h"
#include "res/Resources.h"
#include "res/WindowStyles.h"

#include <array>

namespace {

// ES_AUTOHSCROLL keeps a long matrix row on one line instead of wrapping it, and ES_WANTRETURN
// makes Enter start a new row rather than press the dialog's default button.
constexpr UINT kMultiLineEdit =
    ES_MULTILINE | ES_AUTOHSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP;
constexpr UINT kSingleLineEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr UINT kLabel = WS_GROUP;  // every static text starts a group

// This is the order of insertion. The combo box that takes the list has CBS_SORT, so a position in
// the opened list need not match a position here; identify a choice by its text. The template
// keeps only a span of this array, which therefore has to outlive it, as static storage does.
constexpr std::array<const char*, 7> kExtensionItems = {
    "复数矩阵加法", "复数矩阵减法", "复数矩阵乘法", "复数矩阵求逆", "矩阵LU分解", "矩阵GAUSS消元", "矩阵分解为上三角",
};

using K = ControlKind;

// Each row gives kind, id, text, x, y, width, height, style, extended style and items; the
// optional tail is icon id, accessible name and accessible description. Row order is also tab
// order, so moving a row changes how the keyboard walks the window. WS_GROUP opens a group that
// lasts until the next control with that bit: the one on IDC_MATRIX_ADD covers the ten buttons up
// to IDC_CLEAR_DATA, and the label after them ends it. The matrix edits stand before their labels,
// so their names are spelled out; a description repeats its label's text, and both must change
// together. The combo box's height of 115 includes its opened list.
const ControlTemplate kCalculatorControls[] = {
    {K::GroupBox, -1, "arithmetic control", 8, 134, 306, 112, BS_GROUPBOX, 0, {}},
    {K::PushButton, IDC_MATRIX_ADD, "矩阵加法", 25, 145, 48, 12, WS_TABSTOP | WS_GROUP, 0, {}},
    {K::PushButton, IDC_MATRIX_SUBTRACT, "矩阵减法", 95, 145, 48, 12, WS_TABSTOP, 0, {}},
    {K::PushButton, IDC_MATRIX_MULTIPLY, "矩阵乘法", 173, 145, 48, 12, WS_TABSTOP, 0, {}},
    {K::PushButton, IDC_MATRIX_TRANSPOSE, "矩阵转置", 235, 145, 48, 12, WS_TABSTOP, 0, {}},
    {K::PushButton, IDC_MATRIX_INVERSE, "矩阵求逆", 42, 163, 89, 17, WS_TABSTOP, 0, {}},
    {K::PushButton, IDC_MATRIX_DETERMINANT, "行列式求值", 177, 163, 89, 17, WS_TABSTOP, 0, {}},
    {K::PushButton, IDC_MATRIX_TRIANGULARIZE, "矩阵三角化", 42, 186, 89, 17, WS_TABSTOP, 0, {}},
    {K::PushButton, IDC_MATRIX_LU, "矩阵LU分解", 178, 186, 89, 17, WS_TABSTOP, 0, {}},
    {K::PushButton, IDC_LEAST_SQUARES, "最小二乘法", 41, 207, 89, 17, WS_TABSTOP, 0, {}},
    {K::PushButton, IDC_CLEAR_DATA, "清空数据CR", 178, 207, 89, 17, WS_TABSTOP, 0, {}},
    {K::Label, -1, "DLL扩展模块功能运算区<右>:", 39, 230, 107, 9, kLabel, 0, {}},
    {K::ComboBox, IDC_EXTENSION, "", 179, 227, 88, 115, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 0,
     kExtensionItems, 0, "扩展模块", "DLL扩展模块功能运算区<右>:"},
    {K::GroupBox, -1, "checking result", 330, 133, 132, 113, BS_GROUPBOX, 0, {}},
    {K::PushButton, IDC_CHECK_RESULT, "校验结果正确性", 348, 154, 92, 14, WS_TABSTOP | WS_GROUP, 0, {}},
    {K::PushButton, IDC_EXPORT_RESULT, "导出运算结果", 347, 171, 92, 14, WS_TABSTOP | WS_GROUP, 0, {}},
    {K::Edit,
     IDC_MATRIX_ONE,
     "",
     9,
     14,
     152,
     116,
     kMultiLineEdit,
     WS_EX_CLIENTEDGE,
     {},
     0,
     "矩阵一",
     "输入矩阵一数据 <自变量X> |以空格分开数字|"},
    {K::Edit,
     IDC_MATRIX_TWO,
     "",
     169,
     14,
     152,
     116,
     kMultiLineEdit,
     WS_EX_CLIENTEDGE,
     {},
     0,
     "矩阵二",
     "输入矩阵二数据 <因变量 Y 区>"},
    {K::Edit,
     IDC_RESULT,
     "",
     329,
     15,
     134,
     114,
     kMultiLineEdit,
     0,
     {},
     0,
     "运算结果",
     "<系数>矩阵运算结果输出于下表:-->"},
    {K::Label,
     IDC_LABEL_MATRIX_ONE,
     "输入矩阵一数据 <自变量X> |以空格分开数字|",
     13,
     2,
     166,
     9,
     kLabel | SS_LEFTNOWORDWRAP,
     0,
     {}},
    {K::Label, IDC_LABEL_MATRIX_TWO, "输入矩阵二数据 <因变量 Y 区>", 181, 2, 115, 9, kLabel, 0, {}},
    {K::Label, -1, "信息提示:", 342, 189, 114, 9, kLabel, 0, {}},
    {K::Label, -1, "1.输入一个合法的运算矩阵.", 343, 199, 108, 10, kLabel, 0, {}},
    {K::Label, -1, "2.选择相应的功能键进行运算.", 344, 209, 107, 10, kLabel | SS_LEFTNOWORDWRAP, 0, {}},
    {K::Label, -1, "3.扩展模块部分尚未开发.", 344, 219, 109, 10, kLabel, 0, {}},
    {K::Label, IDC_LABEL_RESULT, "<系数>矩阵运算结果输出于下表:-->", 331, 2, 116, 9, kLabel, 0, {}},
    {K::Label, -1, "版权所有 (C) 2026 Orlinde", 344, 229, 109, 10, kLabel, 0, {}},
    {K::GroupBox, -1, "最小二乘法性能测试     ", 11, 249, 455, 43, BS_GROUPBOX, 0, {}},
    {K::PushButton, IDC_PERFORMANCE_TEST, "开始测试(OK)", 235, 260, 60, 14, WS_TABSTOP, 0, {}},
    {K::Label, -1, "生成随机数据矩阵  M行:", 19, 263, 88, 10, kLabel, 0, {}},
    {K::Edit, IDC_ROW_COUNT, "", 113, 260, 40, 13, kSingleLineEdit, 0, {}, 0, "行数M", "生成随机数据矩阵  M行:"},
    {K::Edit, IDC_COLUMN_COUNT, "", 186, 260, 35, 13, kSingleLineEdit, 0, {}, 0, "列数N", "N列:"},
    {K::Label, -1, "N列:", 164, 263, 16, 9, kLabel, 0, {}},
    {K::Label,
     -1,
     "友情提示:当生成数据比较大时,可能要花费您几十秒时间,请耐心等待...避免程序假死",
     19,
     278,
     340,
     11,
     kLabel,
     0,
     {}},
    {K::Edit, IDC_ELAPSED_TIME, "", 340, 261, 100, 12, kSingleLineEdit, 0, {}, 0, "时间", "时间:"},
    {K::Label, -1, "时间:", 313, 263, 22, 10, kLabel, 0, {}},
};

// The icon row uses the tail for the image to show, IDR_MAINFRAME, and for a spoken name, since it
// has no text of its own. Button id 1 is the standard OK id of Windows dialogs. SS_NOPREFIX shows
// an ampersand in the text as it is instead of making it an access key. The second note is two
// adjacent literals that the language joins into one label.
const ControlTemplate kAboutControls[] = {
    {K::Icon, -1, "", 9, 9, 20, 20, SS_ICON, 0, {}, IDR_MAINFRAME, "Veltrane"},
    {K::Label, -1, "Veltrane 1.0 版", 40, 10, 119, 8, kLabel | SS_NOPREFIX, 0, {}},
    {K::Label, -1, "版权所有 (C) 2026 Orlinde", 40, 25, 119, 8, kLabel, 0, {}},
    {K::DefPushButton, 1, "确定", 177, 15, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 0, {}},
    {K::GroupBox, -1, "信息提示", 21, 41, 203, 106, BS_GROUPBOX | BS_FLAT, 0, {}},
    {K::Label,
     -1,
     "1.扩展DLL模块，可提供扩展功能，于下拉列表中选中相应选项执行。未实现",
     28,
     56,
     192,
     17,
     kLabel,
     0,
     {}},
    {K::Label,
     -1,
     "2.扩展功能模块有待于进一步开发,限于时间的关系,本程序完成了矩阵的常规操作,"
     "以及用最小二乘法求解拟合线性方程的系数矩阵.",
     28,
     76,
     192,
     24,
     kLabel,
     0,
     {}},
    {K::Label,
     -1,
     "3.关于扩展模块的功能将会提供复数矩阵的操作,以及对多种算法进行改进......",
     28,
     103,
     192,
     16,
     kLabel,
     0,
     {}},
    {K::Label,
     -1,
     "4.若测试行列数在100行以内,将会把自变量矩阵和 因变量矩阵数据打印在EDIT控件上!||",
     27,
     124,
     192,
     16,
     kLabel,
     0,
     {}},
};

// Control ids are unique only within one dialog: IDC_GENERATE_DATA has the value 1015, as
// IDC_MATRIX_INVERSE has in the calculator window, so look a control up through its own dialog's
// template. The button with id 1 comes first in the tab order although it stands to the right of
// OK, at x 103 against 53.
const ControlTemplate kRandomDataControls[] = {
    {K::DefPushButton, 1, "退出", 103, 62, 37, 13, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, {}},
    {K::GroupBox, -1, "生成m*n型矩阵数据", 19, 12, 178, 68, BS_GROUPBOX, 0, {}},
    {K::Label, -1, "M行:", 40, 30, 23, 9, kLabel, 0, {}},
    {K::Edit, IDC_RANDOM_ROWS, "", 63, 27, 29, 12, kSingleLineEdit, 0, {}, 0, "M行", "M行:"},
    {K::Label, -1, "N列:", 99, 30, 23, 9, kLabel, 0, {}},
    {K::Edit, IDC_RANDOM_COLUMNS, "", 124, 27, 28, 12, kSingleLineEdit, 0, {}, 0, "N列", "N列:"},
    {K::Label, -1, "确认生成m*n个随机数据吗?", 52, 46, 105, 8, kLabel, 0, {}},
    {K::DefPushButton, IDC_GENERATE_DATA, "OK", 53, 62, 37, 13, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, {}},
    {K::Label, -1, "remark:生成的数据将以txt文件保存在当前工作目录下", 19, 82, 187, 13, kLabel | SS_CENTERIMAGE, 0, {}},
};

// Sizes are in dialog units, which scale with the font, so changing a font name or point size
// resizes the whole window and its controls: the same numbers come out larger in the 10 point
// dialog than in the 9 point ones. Controls have to fit the size given here; in the calculator
// window the lowest group box ends at 249 + 43 = 292 of 307 and at 11 + 455 = 466 of 474. Each
// entry refers to its control array without copying it.
const DialogTemplate kDialogs[] = {
    {IDD_ABOUTBOX, "关于 Veltrane", 0, 0, 247, 157, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
     "宋体", 9, kAboutControls},
    {IDD_CALCULATOR_DIALOG, "Veltrane    Orlinde", 0, 0, 474, 307,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK,
     WS_EX_STATICEDGE | WS_EX_APPWINDOW, "宋体", 9, kCalculatorControls},
    {IDD_RANDOM_DATA, "Test", -10, -10, 227, 106,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT | DS_3DLOOK, WS_EX_STATICEDGE, "宋体", 10,
     kRandomDataControls},
};

}  // namespace

// The result points into the static table, so it stays valid for the whole run and the caller must
// not free it.
const DialogTemplate* FindDialogTemplate(int id)
{
    for (const DialogTemplate& d : kDialogs)
        if (d.id == id) return &d;
    // An id outside the table ends here; callers have to check for null.
    return nullptr;
}
