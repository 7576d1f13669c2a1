#pragma once
// Identifiers of the program's resources, controls and commands.

// Dialog templates, strings, icon, menu
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_CALCULATOR_DIALOG = 102;
constexpr int IDR_MAINFRAME = 128;  // the icon
constexpr int IDR_MAIN_MENU = 129;
constexpr int IDD_RANDOM_DATA = 131;

// The system-menu entry of the about box (low four bits free for the platform)
constexpr unsigned IDM_ABOUTBOX = 0x0010;

// Calculator window controls
constexpr int IDC_LABEL_MATRIX_ONE = 1002;
constexpr int IDC_LABEL_MATRIX_TWO = 1003;
constexpr int IDC_MATRIX_ONE = 1004;
constexpr int IDC_MATRIX_TWO = 1005;
constexpr int IDC_LABEL_RESULT = 1006;
constexpr int IDC_MATRIX_ADD = 1007;
constexpr int IDC_MATRIX_SUBTRACT = 1008;
constexpr int IDC_MATRIX_TRANSPOSE = 1009;
constexpr int IDC_MATRIX_MULTIPLY = 1010;
constexpr int IDC_RESULT = 1011;
constexpr int IDC_CHECK_RESULT = 1012;
constexpr int IDC_EXPORT_RESULT = 1013;
constexpr int IDC_LEAST_SQUARES = 1014;
constexpr int IDC_MATRIX_INVERSE = 1015;
constexpr int IDC_MATRIX_DETERMINANT = 1016;
constexpr int IDC_MATRIX_TRIANGULARIZE = 1017;
constexpr int IDC_MATRIX_LU = 1018;
constexpr int IDC_CLEAR_DATA = 1019;
constexpr int IDC_EXTENSION = 1023;
constexpr int IDC_PERFORMANCE_TEST = 1034;
constexpr int IDC_ROW_COUNT = 1035;
constexpr int IDC_COLUMN_COUNT = 1036;
constexpr int IDC_ELAPSED_TIME = 1037;

// Random data dialog controls
constexpr int IDC_RANDOM_ROWS = 1025;
constexpr int IDC_RANDOM_COLUMNS = 1026;
constexpr int IDC_GENERATE_DATA = 1015;

// Menu commands of menu 129
constexpr int ID_FILE_IMPORT = 32771;
constexpr int ID_FILE_EXPORT = 32772;
constexpr int ID_FILE_SAVE = 32773;
constexpr int ID_FILE_EXIT = 32774;
constexpr int ID_EDIT_COPY = 32775;
constexpr int ID_EDIT_PASTE = 32776;
constexpr int ID_EDIT_CUT = 32777;
constexpr int ID_EXTENDED_FEATURES = 32778;
constexpr int ID_HELP_ABOUT = 32779;
