// The random data dialog and the file "develop.txt" it writes.
#include "tests/support/TemporaryDirectory.h"
#include "tests/window/WindowTestSupport.h"

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace window_testing {
namespace {

namespace fs = std::filesystem;

// The expected owner is the random data dialog's template, so a box raised without an owner or by
// the calculator window does not compare equal.
const Box kCannotOpen = {kWindowCaption, " Can't open a new file!\n", IDD_RANDOM_DATA};
const Box kNoDirectory = {kWindowCaption, "获取当前路径失败", IDD_RANDOM_DATA};

// Runs each test in a fresh working directory of its own.
class RandomDataTest : public WindowTest {
protected:
    void SetUp() override
    {
        // The old working directory is saved before the change. TearDown returns to it before the
        // fixture's members, temp among them, are destroyed, so the process is not left standing
        // in the test's own directory.
        previous = fs::current_path();
        fs::current_path(directory);
    }
    void TearDown() override { fs::current_path(previous); }

    // Opens the dialog, types M and N, presses "OK" as often as asked.
    void Generate(const std::string& m, const std::string& n, int presses = 1)
    {
        // Both fields get the focus even when nothing is typed into them, so an empty string tests
        // a field that was entered and left blank. The presses all go to one open dialog, and the
        // script ends without closing it.
        std::vector<Action> script{Menu(ID_EXTENDED_FEATURES), Focus(IDC_RANDOM_ROWS)};
        if (!m.empty()) script.push_back(Type(m));
        script.push_back(Focus(IDC_RANDOM_COLUMNS));
        if (!n.empty()) script.push_back(Type(n));
        for (int i = 0; i < presses; ++i) script.push_back(Click(IDC_GENERATE_DATA));
        RunWindow(std::move(script));
    }

    std::vector<Box> DialogBoxes(const std::string& text) const { return {{kWindowCaption, text, IDD_RANDOM_DATA}}; }

    static std::string Contents(const fs::path& path)
    {
        // Binary mode keeps "\r\n" as two bytes, which the size checks count on. A missing file
        // reads as an empty string, so a test that expects "" has to check separately that the
        // file exists.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Members are initialised in the order they are declared, so temp has to stay above directory,
    // which takes its path from it.
    fs::path previous;
    testing_support::TemporaryDirectory temp{"veltrane-random"};
    const fs::path directory = temp.Path();
};

TEST_F(RandomDataTest, EmptyOrZeroCountsWriteNothing)
{
    // Blank, zero and non-numeric input must all end in the same single box. The host lives
    // through the whole loop, so its recorded boxes are cleared before each pair.
    for (const auto& [m, n] : {std::pair<std::string, std::string>{"", ""}, {"0", "3"}, {"2", "0"}, {"x", "3"}}) {
        host.ClearMessageBoxes();
        Generate(m, n);
        EXPECT_EQ(Boxes(), DialogBoxes("请输入数据.\t")) << m << "," << n;
        EXPECT_FALSE(fs::exists("develop.txt"));
    }
}

TEST_F(RandomDataTest, TwoByThreeIsSixteenBytesOfDigitsDrawnAfterSeeding)
{
    // The digits depend on the second in which the dialog seeds, so they can be recomputed only if
    // the clock showed the same second before and after the run. An attempt that crosses a second
    // still has its size and layout checked, but leaves the digits to the next attempt.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = std::time(nullptr);
        Generate("2", "3");
        const std::string file = Contents("develop.txt");
        // Each of the 2 rows holds 3 digits with a blank after each, plus "\r\n": 2 * (3 * 2 + 2)
        // = 16.
        EXPECT_EQ(file.size(), 16u);
        EXPECT_TRUE(std::regex_match(file, std::regex("([0-9] [0-9] [0-9] \r\n){2}"))) << file;
        EXPECT_TRUE(Boxes().empty());
        if (std::time(nullptr) != before) continue;
        std::srand(static_cast<unsigned>(before));
        // Rebuilt in the order of drawing, row by row with one rand() per digit, since any other
        // order would assign the same draws to different places.
        std::string expected;
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 3; ++j) expected += {static_cast<char>('0' + std::rand() % 10), ' '};
            expected += "\r\n";
        }
        EXPECT_EQ(file, expected);
        return;
    }
    FAIL() << "every attempt crossed a second of the clock";
}

TEST_F(RandomDataTest, StaysOpenGeneratesAgainAndReplacesTheFile)
{
    // The old file is far longer than the 30 bytes expected below, so appending or overwriting
    // without truncation would show in the size. The unnamed stream closes at the end of this
    // statement, before the dialog runs.
    std::ofstream("develop.txt") << std::string(1000, 'x');
    Generate("3", "4", 2);
    EXPECT_EQ(Contents("develop.txt").size(), 3u * (2 * 4 + 2));
    const WindowState* dialog = host.Window(IDD_RANDOM_DATA);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->endCode, IDCANCEL);  // the script ran dry with the dialog still open
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(RandomDataTest, ExitButtonClosesAndTheWindowIsUsableAgain)
{
    // The checks run as script steps because the focus, the disabled calculator window and the top
    // window can only be seen while the dialog is up or just after it closes. The transpose at the
    // end shows that the calculator takes input again: the row "1 2" becomes two rows of one
    // value.
    RunWindow({Menu(ID_EXTENDED_FEATURES), Call([](HeadlessHost& h) {
                   EXPECT_EQ(h.TopWindow()->focusId, IDOK);  // the focus starts on "退出"
                   EXPECT_EQ(h.Window(IDD_CALCULATOR_DIALOG)->enabled, false);
               }),
               Click(IDOK),
               Call([](HeadlessHost& h) { EXPECT_EQ(h.TopWindow()->dialogTemplate->id, IDD_CALCULATOR_DIALOG); }),
               Focus(IDC_MATRIX_ONE), Type("1 2"), Click(IDC_MATRIX_TRANSPOSE)});
    EXPECT_EQ(host.Window(IDD_RANDOM_DATA)->endCode, IDOK);
    EXPECT_EQ(Text(IDC_RESULT), "   1.0000\r\n   2.0000");
}

TEST_F(RandomDataTest, TabOrder)
{
    // The focus starts on IDOK, so the fourth Tab must wrap round to it. Checking after each
    // single Tab pins every stop and not just the end of the round.
    RunWindow({Menu(ID_EXTENDED_FEATURES), Press(Key::Tab),
               Call([](HeadlessHost& h) { EXPECT_EQ(h.TopWindow()->focusId, IDC_RANDOM_ROWS); }), Press(Key::Tab),
               Call([](HeadlessHost& h) { EXPECT_EQ(h.TopWindow()->focusId, IDC_RANDOM_COLUMNS); }), Press(Key::Tab),
               Call([](HeadlessHost& h) { EXPECT_EQ(h.TopWindow()->focusId, IDC_GENERATE_DATA); }), Press(Key::Tab),
               Call([](HeadlessHost& h) { EXPECT_EQ(h.TopWindow()->focusId, IDOK); })});
}

TEST_F(RandomDataTest, NegativeCounts)
{
    // Unlike zero, a negative count raises no box. With -2 rows the file is created but holds no
    // row, and the check that it exists tells this apart from no file at all.
    Generate("-2", "3");
    EXPECT_TRUE(fs::exists("develop.txt"));
    EXPECT_EQ(Contents("develop.txt"), "");
    Generate("3", "-1");
    // Three rows without a column leave just their three line ends.
    EXPECT_EQ(Contents("develop.txt"), "\r\n\r\n\r\n");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(RandomDataTest, LongCurrentDirectory)
{
    fs::path deep = directory;
    // Each level adds 61 characters with its separator, 366 in all, while every single name stays
    // short enough for the file system.
    for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
    fs::create_directories(deep);
    fs::current_path(deep);
    ASSERT_GT(deep.string().size(), 255u);
    Generate("1", "2");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Contents(deep / "develop.txt").size(), 6u);
}

TEST_F(RandomDataTest, DevelopTxtIsADirectory)
{
    // A directory cannot be replaced by the output, so the dialog must report this once and write
    // no digits.
    fs::create_directory("develop.txt");
    Generate("2", "3");
    EXPECT_EQ(Boxes(), std::vector<Box>{kCannotOpen});
}

TEST_F(RandomDataTest, UnwritableDirectory)
{
    // root writes anywhere it has permission bits for; /sys refuses even root
    fs::path unwritable = directory / "locked";
    if (geteuid() == 0) {
        unwritable = "/sys";
    } else {
        fs::create_directory(unwritable);
        // Without the write bit no file can be created here; the execute bit stays because
        // changing into the directory needs it.
        fs::permissions(unwritable, fs::perms::owner_read | fs::perms::owner_exec);
    }
    fs::current_path(unwritable);
    Generate("2", "3");
    fs::current_path(directory);
    EXPECT_EQ(Boxes(), std::vector<Box>{kCannotOpen});
}

TEST_F(RandomDataTest, DeletedCurrentDirectoryNeverFallsBackToTheRoot)
{
    // The machine may already have such a file, so the test compares before and after instead of
    // demanding that there is none.
    const bool rootFileBefore = fs::exists("/develop.txt");
    fs::create_directory("gone");
    fs::current_path("gone");
    // Linux lets an empty directory be removed while a process stands in it, after which asking
    // for the current path fails. The path is absolute because a relative one would be looked up
    // inside the directory being removed.
    fs::remove(directory / "gone");
    Generate("2", "3");
    fs::current_path(directory);
    // The order matters: first the failed query for the path, then the failed opening that follows
    // from it.
    EXPECT_EQ(Boxes(), (std::vector<Box>{kNoDirectory, kCannotOpen}));
    EXPECT_EQ(fs::exists("/develop.txt"), rootFileBefore);
}

// Files may grow only to a given size while it lives: a write beyond fails
// with EFBIG (the signal that would end the process is ignored meanwhile).
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops, so no write can end the process in between.
    // Only the soft limit changes, because an unprivileged process could not raise a lowered hard
    // limit again.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in the reverse order: the old limit returns first, then the old signal handling. Both
    // are process-wide, so the tests keep the object's scope tightly around the run of the dialog.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    // A copy would restore the limit and the signal a second time, possibly at a later moment.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_signal)(int) = SIG_DFL;
};

// Directory iteration has no fixed order, hence the sort. Hidden names are listed too, so a
// leftover new file would show whatever it is called.
std::vector<std::string> Names(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(directory))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One row of 8 bytes. The tests that use it generate at least two rows, so new output can never
// equal it by chance.
const std::string kOldContent = "9 9 9 \r\n";

TEST_F(RandomDataTest, FailingWritesAreReportedOnceAndKeepTheOldFile)
{
    std::ofstream("develop.txt", std::ios::binary) << kOldContent;
    {
        // The old file is written before this limit exists, and the checks run after it is lifted,
        // so it affects only the dialog's own writing.
        const FileSizeLimit limit(4096);
        Generate("2000", "2000");  // 8 MB: the writes fail long before the end
    }
    // Where the buffer first overflows decides whether a digit or a blank
    // fails; either way one box, and no box per later character.
    const std::vector<Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0] == DialogBoxes(" 写入字符没有成功!\n")[0] ||
                boxes[0] == DialogBoxes(" 空格字符没有写入成功!\n")[0])
        << boxes[0];
    EXPECT_EQ(Contents("develop.txt"), kOldContent);
    EXPECT_EQ(Names(directory), std::vector<std::string>{"develop.txt"});  // the new file is gone
}

TEST_F(RandomDataTest, FailingFinalFlushIsReportedAndKeepsTheOldFile)
{
    std::ofstream("develop.txt", std::ios::binary) << kOldContent;
    {
        // The 16 bytes exceed the limit of 8, but the failure comes to light only when the buffer
        // is written out, hence the text about saving instead of the ones about a character.
        const FileSizeLimit limit(8);
        Generate("2", "3");  // 16 bytes: they stay buffered until the end
    }
    EXPECT_EQ(Boxes(), DialogBoxes(" 保存文件没有成功!\n"));
    EXPECT_EQ(Contents("develop.txt"), kOldContent);
    EXPECT_EQ(Names(directory), std::vector<std::string>{"develop.txt"});
}

// A full disk: a tiny tmpfs, filled up once the old file is in it.
TEST_F(RandomDataTest, AFullDiskKeepsTheOldFile)
{
    const fs::path small = directory / "small";
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Runs on every way out, a failed ASSERT included, and before the fixture removes its
    // directory. MNT_DETACH lets the unmount succeed even if something still uses the mount.
    struct Unmount {
        const fs::path& at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};

    struct Case {
        const char* m;
        const char* n;
        std::vector<std::string> texts;  // either box is right
    };
    // The first case overflows the buffer while rows are still being produced; the second fits in
    // it and fails only at the end.
    const std::vector<Case> cases = {
        {"2000", "2000", {" 写入字符没有成功!\n", " 空格字符没有写入成功!\n"}},
        {"2", "3", {" 保存文件没有成功!\n"}},
    };
    for (const Case& c : cases) {
        // Removing the last round's filler frees the space that the old file needs.
        for (const fs::directory_entry& e : fs::directory_iterator(small)) fs::remove(e.path());
        std::ofstream(small / "develop.txt", std::ios::binary) << kOldContent;
        {
            std::ofstream filler(small / "filler", std::ios::binary);
            const std::string block(4096, 'f');
            // Each block is flushed at once, so the loop ends at the first block the disk refuses
            // and not after more have piled up in a buffer.
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
            }
        }
        fs::current_path(small);
        host.ClearMessageBoxes();
        Generate(c.m, c.n);
        fs::current_path(directory);
        const std::vector<Box> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.m;
        EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), boxes[0].text), c.texts.end()) << boxes[0];
        EXPECT_EQ(Contents(small / "develop.txt"), kOldContent) << c.m;
        EXPECT_EQ(Names(small), (std::vector<std::string>{"develop.txt", "filler"})) << c.m;
    }
}

TEST_F(RandomDataTest, ASymbolicLinkIsReplacedAndItsTargetNeverWritten)
{
    fs::create_directory("elsewhere");
    std::ofstream("elsewhere/kept.txt", std::ios::binary) << kOldContent;
    struct Case {
        fs::path target;
        bool targetExists;
    };
    const std::vector<Case> cases = {
        {directory / "elsewhere/kept.txt", true},
        {directory / "elsewhere/absent.txt", false},  // a dangling link creates nothing there
        {"/dev/full", true},                          // where a write could only fail
    };
    for (const Case& c : cases) {
        // This removes a link and not its target, and from the second round on the regular file
        // that the round before left behind.
        fs::remove("develop.txt");
        fs::create_symlink(c.target, "develop.txt");
        host.ClearMessageBoxes();
        Generate("2", "3");
        EXPECT_TRUE(Boxes().empty()) << c.target;
        ASSERT_FALSE(fs::is_symlink("develop.txt")) << c.target;  // else reading it could read /dev/full forever
        EXPECT_TRUE(std::regex_match(Contents("develop.txt"), std::regex("([0-9] [0-9] [0-9] \r\n){2}"))) << c.target;
        // exists() asks for the target itself, so this also catches a file created through the
        // dangling link.
        EXPECT_EQ(fs::exists(c.target), c.targetExists) << c.target;
    }
    EXPECT_EQ(Contents("elsewhere/kept.txt"), kOldContent);
    EXPECT_EQ(Names(directory), (std::vector<std::string>{"develop.txt", "elsewhere"}));
    EXPECT_EQ(Names(directory / "elsewhere"), std::vector<std::string>{"kept.txt"});
}

}  // namespace
}  // namespace window_testing
