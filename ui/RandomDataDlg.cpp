#include "ui/RandomDataDlg.h"

#include "res/ResourceIds.h"
#include "res/Texts.h"
#include "matrix/RandomDigits.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {


// The current directory, however long; false when it cannot be read (for
// instance when it was deleted).
bool CurrentDirectory(std::string& directory)
{
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            directory = buffer.data();
            return true;
        }
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

CRandomDataDlg::CRandomDataDlg(CDialog* parent) : CDialog(IDD_RANDOM_DATA, parent) {}

CRandomDataDlg::~CRandomDataDlg() = default;

const MessageMapBase& CRandomDataDlg::MessageMapTable()
{
    using Map = MessageMap<CRandomDataDlg>;
    static const Map map{
        Map::OnControl<&CRandomDataDlg::OnGenerateData>(BN_CLICKED, IDC_GENERATE_DATA),
    };
    return map;
}

void CRandomDataDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

void CRandomDataDlg::OnGenerateData()
{
    const int M = GetDlgItemInt(IDC_RANDOM_ROWS, nullptr, TRUE);
    const int N = GetDlgItemInt(IDC_RANDOM_COLUMNS, nullptr, TRUE);
    if (M == 0 || N == 0) {
        MessageBox("请输入数据.\t", kNoticeCaption, MB_ICONINFORMATION);
        return;
    }

    // Without a readable current directory the file goes to the relative
    // path, never to the root of the file system.
    std::string path = "develop.txt";
    std::string directory;
    if (CurrentDirectory(directory)) {
        if (directory.empty() || directory.back() != '/') directory += '/';
        path = directory + path;
    } else {
        MessageBox("获取当前路径失败", kNoticeCaption, MB_ICONINFORMATION);
    }

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        MessageBox(" Can't open a new file!\n", kNoticeCaption, MB_ICONINFORMATION);
        return;
    }

    SeedRandomDigits();
    // A failing stream fails every later write: the first failure is shown
    // once and ends the generation.
    bool failed = false;
    for (int i = 0; i < M && !failed; ++i) {
        for (int j = 0; j < N; ++j) {
            const int d = NextRandomDigit();
            if (putc_unlocked('0' + d, file) == EOF) {
                MessageBox(" 写入字符没有成功!\n", kNoticeCaption, MB_ICONINFORMATION);
                failed = true;
                break;
            }
            if (putc_unlocked(' ', file) == EOF) {
                MessageBox(" 空格字符没有写入成功!\n", kNoticeCaption, MB_ICONINFORMATION);
                failed = true;
                break;
            }
        }
        if (!failed) {
            putc_unlocked('\r', file);
            putc_unlocked('\n', file);
        }
    }
    // What is still buffered is written now; a failure there is no success.
    if (std::fclose(file) != 0 && !failed) MessageBox(" 保存文件没有成功!\n", kNoticeCaption, MB_ICONINFORMATION);
}
