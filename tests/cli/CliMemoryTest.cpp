// veltrane-cli under an address-space limit: running out of memory while
// it reads, computes or prints ends it with the window's out-of-memory
// text and its own status, never with an abort; and its JSON output needs
// no memory of its own beyond the window's.
#include "res/Texts.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using child_process::Input;
using child_process::Launch;
using child_process::Outcome;
using child_process::Output;

constexpr int kOutOfMemory = 3;
constexpr rlim_t kMiB = 1024 * 1024;
// Enough for the program and its two threads' arenas; far too little for
// the inputs below.
constexpr rlim_t kLimit = 1024 * kMiB;
const std::string kOutOfMemoryLine = std::string(kNoticeCaption) + ": " + kOutOfMemoryText + "\n";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class CliMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no limit can apply";
    }

    Launch Cli(std::vector<std::string> arguments, rlim_t limit) const
    {
        Launch launch;
        launch.arguments = {VELTRANE_CLI_PATH};
        launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
        launch.directory = directory;
        launch.addressSpace = limit;
        launch.environment = {{"VELTRANE_THREADS", "2"}};  // every thread's stack and arena take address space
        return launch;
    }

    testing_support::TemporaryDirectory temp{"veltrane-cli-memory"};
    const fs::path directory = temp.Path();
};

std::size_t Count(const std::string& text, const std::string& piece)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

TEST_F(CliMemoryTest, RunningOutWhileReadingComputingOrPrintingEndsWithItsStatus)
{
    // A file larger than the whole address space, without using the disk.
    const fs::path sparse = directory / "sparse.txt";
    std::ofstream(sparse).close();
    fs::resize_file(sparse, 2 * kLimit);
    // A column and a row whose product has more elements than fit.
    const auto side = static_cast<int>(std::ceil(std::sqrt(2.0 * kLimit / sizeof(double))));
    std::string column, row;
    for (int i = 0; i < side; ++i) column += "1\n", row += "1 ";
    std::ofstream(directory / "column.txt") << column;
    std::ofstream(directory / "row.txt") << row;

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        Input input;
        bool windowBox;  // the window's own guard shows the box
    };
    const std::vector<Case> cases = {
        {"endless standard input", {"det", "-"}, Input::Zero, false},
        {"endless standard input, JSON", {"--json", "det", "-"}, Input::Zero, false},
        {"a file larger than memory", {"det", "sparse.txt"}, Input::Bytes, false},
        {"a product larger than memory", {"mul", "column.txt", "row.txt"}, Input::Bytes, true},
        {"a product larger than memory, JSON", {"--json", "mul", "column.txt", "row.txt"}, Input::Bytes, true},
    };
    for (const Case& c : cases) {
        Launch launch = Cli(c.arguments, kLimit);
        launch.input = c.input;
        const Outcome o = child_process::Run(launch);
        EXPECT_EQ(o.status, kOutOfMemory) << c.what << "\n" << o.err;
        EXPECT_EQ(o.err, kOutOfMemoryLine) << c.what;
        const bool json = c.arguments[0] == "--json";
        if (!c.windowBox) {
            EXPECT_EQ(o.out, "") << c.what;
        } else if (json) {
            // The window went on: its fields and the box are all printed.
            const nlohmann::json j = nlohmann::json::parse(o.out, nullptr, false);
            ASSERT_FALSE(j.is_discarded()) << c.what;
            ASSERT_EQ(j["messages"].size(), 1u) << c.what;
            EXPECT_EQ(j["messages"][0]["caption"].get<std::string>() + ": " +
                          j["messages"][0]["text"].get<std::string>() + "\n",
                      kOutOfMemoryLine);
            EXPECT_EQ(Count(j["edits"]["1004"], "\n"), static_cast<std::size_t>(side)) << c.what;
        }
    }
}

TEST_F(CliMemoryTest, TheProductOnTheMostThreadsFitsUnderALimit)
{
    // Every pool thread's stack is address space: 256 threads of default
    // stacks alone would pass this limit.
    constexpr int kSide = 800;
    constexpr rlim_t kThreadsLimit = 1536 * kMiB;
    std::string text;
    for (int i = 0; i < kSide; ++i) {
        for (int j = 0; j < kSide; ++j) text += std::to_string((i * 7 + j * 3) % 19 - 9) + (j + 1 < kSide ? " " : "\n");
    }
    std::ofstream(directory / "a.txt") << text;

    Launch one = Cli({"mul", "a.txt", "a.txt"}, RLIM_INFINITY);
    one.environment = {{"VELTRANE_THREADS", "1"}};
    const Outcome expected = child_process::Run(one);
    ASSERT_EQ(expected.status, 0) << expected.err;
    ASSERT_FALSE(expected.out.empty());

    Launch all = Cli({"mul", "a.txt", "a.txt"}, kThreadsLimit);
    all.environment = {{"VELTRANE_THREADS", "256"}};
    const Outcome o = child_process::Run(all);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(o.out == expected.out) << "the product on 256 threads differs from the one on one thread";
}

// Compares what arrives with an expected stream made of pieces, each
// repeated a number of times, without holding either in memory.
class ExpectedStream {
public:
    void Add(std::string piece, std::uint64_t times = 1) { m_pieces.push_back({std::move(piece), times}); }

    void Consume(std::string_view bytes)
    {
        for (const char byte : bytes) {
            if (m_mismatchAt != kNone) return;
            if (m_piece == m_pieces.size() || byte != m_pieces[m_piece].text[m_offset]) {
                m_mismatchAt = m_position;
                return;
            }
            ++m_position;
            if (++m_offset == m_pieces[m_piece].text.size()) {
                m_offset = 0;
                if (++m_repeat == m_pieces[m_piece].times) m_repeat = 0, ++m_piece;
            }
        }
    }

    // True when everything expected arrived and nothing else.
    bool Complete() const { return m_mismatchAt == kNone && m_piece == m_pieces.size(); }
    std::uint64_t Position() const { return m_position; }

private:
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    struct Piece {
        std::string text;
        std::uint64_t times;
    };
    std::vector<Piece> m_pieces;
    std::size_t m_piece = 0;
    std::size_t m_offset = 0;
    std::uint64_t m_repeat = 0;
    std::uint64_t m_position = 0;
    std::uint64_t m_mismatchAt = kNone;
};

TEST_F(CliMemoryTest, JsonOfALargeResultFitsWhereTheWindowFits)
{
    // One line of 50 MB: 25 million ones, transposed into as many lines,
    // printed twice (the result and its field), the input once more, and
    // the matrix at full precision.
    constexpr std::uint64_t kCount = 25'000'000;
    constexpr rlim_t kWindowLimit = 1536 * kMiB;
    std::string line;
    line.reserve(2 * kCount);
    for (std::uint64_t i = 0; i < kCount; ++i) line += "1 ";
    std::ofstream(directory / "line.txt", std::ios::binary) << line;
    std::string().swap(line);

    ExpectedStream expected;
    const auto result = [&] {
        expected.Add("   1.0000");
        expected.Add("\\r\\n   1.0000", kCount - 1);
    };
    expected.Add("{\"result\":\"");
    result();
    expected.Add("\",\"edits\":{\"1004\":\"");
    expected.Add("1 ", kCount);
    expected.Add("\",\"1005\":\"\",\"1011\":\"");
    result();
    expected.Add("\",\"1035\":\"\",\"1036\":\"\",\"1037\":\"\"},\"messages\":[]");
    expected.Add(",\"matrix\":{\"rows\":25000000,\"columns\":1,\"values\":[1.0");
    expected.Add(",1.0", kCount - 1);
    expected.Add("]}}\n");

    Launch launch = Cli({"--json", "transpose", "line.txt"}, kWindowLimit);
    launch.output = Output::Stream;
    launch.consume = [&](std::string_view bytes) { expected.Consume(bytes); };
    const Outcome o = child_process::Run(launch);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(expected.Complete()) << "the output differs from byte " << expected.Position() << " on";
}

}  // namespace
