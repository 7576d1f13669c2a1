// ReplacementFile: the old file stays until the new one is complete, and
// the new one takes over the old one's permissions.
#include "platform/core/ReplacementFile.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ReplacementFileTest : public ::testing::Test {
protected:
    static std::string Contents(const fs::path& p) { return testing_support::TemporaryDirectory::Read(p); }
    std::size_t Entries() const
    {
        // Counts whatever the directory holds, so a new file beside the old one is seen without
        // knowing its name.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), {}));
    }

    static bool PutAll(ReplacementFile& file, const std::string& text)
    {
        // Stops at the first refused character, so true means that every one was accepted.
        for (const char c : text)
            if (!file.Put(c)) return false;
        return true;
    }

    // Each of these three is initialised from the one above it, so their order must stay.
    testing_support::TemporaryDirectory temp{"veltrane-replace"};
    const fs::path directory = temp.Path();
    const std::string path = (directory / "data.txt").string();
};

TEST_F(ReplacementFileTest, CommitReplacesAndEveryOtherEndKeepsTheOldFile)
{
    std::ofstream(path, std::ios::binary) << "old";
    const std::string text(200000, 'n');  // several buffers' worth
    {
        // Each ending has its own block, so that the destructor has run before the content and the
        // number of entries are checked.
        ReplacementFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(PutAll(file, text));
        EXPECT_EQ(Entries(), 2u);  // the new file sits beside the old one
        file.Discard();
        // After a discard the object refuses both more text and a commit, so a late call cannot
        // bring the dropped file back.
        EXPECT_FALSE(file.Put('x'));
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_EQ(Contents(path), "old");
    EXPECT_EQ(Entries(), 1u);
    {
        ReplacementFile file;  // dropped without a commit
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(PutAll(file, text));
    }
    EXPECT_EQ(Contents(path), "old");
    EXPECT_EQ(Entries(), 1u);
    {
        ReplacementFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(PutAll(file, text));
        EXPECT_TRUE(file.Commit());
    }
    EXPECT_EQ(Contents(path), text);
    EXPECT_EQ(Entries(), 1u);
}

// The slow end (write, sync, close) apart from the move: a finished file
// dropped before its commit leaves the old one as it was.
TEST_F(ReplacementFileTest, AFinishedFileReplacesTheOldOneOnlyAtItsCommit)
{
    std::ofstream(path, std::ios::binary) << "old";
    const std::string text(200000, 'f');
    {
        ReplacementFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(PutAll(file, text));
        ASSERT_TRUE(file.Finish());
        // Finishing completes the new file without moving it: both files exist and the old content
        // is still what readers of the path get.
        EXPECT_EQ(Entries(), 2u);
        EXPECT_EQ(Contents(path), "old");
    }
    EXPECT_EQ(Contents(path), "old");
    EXPECT_EQ(Entries(), 1u);
    {
        ReplacementFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(PutAll(file, text));
        ASSERT_TRUE(file.Finish());
        EXPECT_TRUE(file.Finish());  // once is enough
        // A finished file takes no more text, yet it can still be committed.
        EXPECT_FALSE(file.Put('x'));
        EXPECT_TRUE(file.Commit());
    }
    EXPECT_EQ(Contents(path), text);
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(ReplacementFileTest, NothingIsWrittenWithoutAnOpenFile)
{
    ReplacementFile file;
    EXPECT_FALSE(file.Put('x'));
    EXPECT_FALSE(file.Commit());
    fs::create_directory(path);
    EXPECT_FALSE(file.Open(path));  // a directory is never replaced
    // errno is checked straight after Open, before another call can overwrite it.
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(ReplacementFileTest, TheNewFileHasTheOldFilesPermissions)
{
    struct Case {
        int oldMode;  // -1: no old file
        mode_t mask;
        int expected;
    };
    // An existing file's mode is taken over whatever the mask: 0751 stays 0751 under 077. Without
    // an old file the mask applies to 0666, giving 0644 under 022 and 0600 under 077.
    const std::vector<Case> cases = {
        {0600, 022, 0600}, {0751, 077, 0751}, {0644, 0, 0644}, {-1, 022, 0644}, {-1, 077, 0600},
    };
    for (const Case& c : cases) {
        fs::remove(path);
        if (c.oldMode >= 0) {
            std::ofstream(path) << "old";
            // Set with chmod because the mode given at creation would itself be cut by the mask.
            ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.oldMode)), 0);
        }
        const mode_t saved = umask(c.mask);
        ReplacementFile file;
        const bool opened = file.Open(path);
        // The mask is process-wide, so it is put back before an ASSERT can leave the test.
        umask(saved);
        ASSERT_TRUE(opened) << std::oct << c.oldMode;
        ASSERT_TRUE(PutAll(file, "new") && file.Commit());
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // 07777 keeps the permission bits and drops the file type that st_mode also carries.
        EXPECT_EQ(static_cast<int>(info.st_mode & 07777), c.expected) << std::oct << c.oldMode << " " << c.mask;
    }
}

TEST_F(ReplacementFileTest, AFileThatMayNotBeWrittenIsNotReplaced)
{
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    std::ofstream(path) << "old";
    // The directory stays writable, so a rename over the file would succeed; the refusal has to
    // come from the file's own mode.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ReplacementFile file;
    EXPECT_FALSE(file.Open(path));
    EXPECT_EQ(Contents(path), "old");
    EXPECT_EQ(Entries(), 1u);
}

}  // namespace
