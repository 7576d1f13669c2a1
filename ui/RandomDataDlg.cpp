#include "ui/RandomDataDlg.h"

#include "matrix/Cancellation.h"
#include "matrix/RandomDigits.h"
#include "platform/core/ReplacementFile.h"
#include "res/ResourceIds.h"
#include "res/Texts.h"

#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The generation looks at Cancel once per this many digits and one.
constexpr unsigned long long kDigitsPerCheck = (1u << 16) - 1;

const char* const kNotSaved = " 保存文件没有成功!\n";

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

    // The digits go to a new file that replaces the old one only once it is
    // complete: a failure, or Cancel, leaves the old file as it was.
    ReplacementFile file;
    if (!file.Open(path)) {
        MessageBox(" Can't open a new file!\n", kNoticeCaption, MB_ICONINFORMATION);
        return;
    }

    // Drawing, writing and syncing are the long work; the new file is moved
    // into place afterwards, on the window's thread, so Cancel at any
    // moment of the work leaves the old file as it was. A failing write
    // fails every later one: the first failure, shown once the work has
    // ended, ends the generation, the new file removed.
    const char* failure = nullptr;
    const BOOL done = RunLongWork([&](CWorkProgress& progress) {
        progress.Step(WorkStep::Generating);
        SeedRandomDigits();
        unsigned long long drawn = 0;
        for (int i = 0; i < M; ++i) {
            for (int j = 0; j < N; ++j) {
                if ((++drawn & kDigitsPerCheck) == 0) ThrowIfCancelled();
                const int d = NextRandomDigit();
                if (!file.Put(static_cast<char>('0' + d))) {
                    failure = " 写入字符没有成功!\n";
                    break;
                }
                if (!file.Put(' ')) {
                    failure = " 空格字符没有写入成功!\n";
                    break;
                }
            }
            if (failure) break;
            // A failure here is seen by the next write, or by the end.
            file.Put('\r');
            file.Put('\n');
        }
        if (failure == nullptr && !file.Finish()) failure = kNotSaved;
        ThrowIfCancelled();
    });
    if (!done) return;  // the new file goes with `file`
    if (failure != nullptr) {
        file.Discard();
        MessageBox(failure, kNoticeCaption, MB_ICONINFORMATION);
        return;
    }
    if (!file.Commit()) MessageBox(kNotSaved, kNoticeCaption, MB_ICONINFORMATION);
}
