// DescriptorSink: every byte arrives, through short writes and a
// descriptor that is not ready; a failure is kept and reported.
#include "tools/ByteSink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace {

// A non-blocking pipe holds far less than the text, so writes come back
// short or not ready until the slow reader catches up.
TEST(ByteSinkTest, EveryByteArrivesThroughAFullNonBlockingPipe)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    const long capacity = fcntl(ends[1], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);

    std::string text;
    for (long i = 0; static_cast<long>(text.size()) < 8 * capacity; ++i) text += std::to_string(i) + ' ';
    std::string received;
    std::thread reader([&] {
        char buffer[1000];  // small reads: the writer keeps finding the pipe full
        for (;;) {
            const ssize_t got = read(ends[0], buffer, sizeof buffer);
            if (got <= 0) break;
            received.append(buffer, static_cast<std::size_t>(got));
            if (received.size() % 16000 < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    cli::DescriptorSink sink(ends[1]);
    for (std::size_t at = 0; at < text.size(); at += 777) sink.Write(std::string_view(text).substr(at, 777));
    sink.Write(text);  // and one piece larger than the buffer
    const bool finished = sink.Finish();
    reader.join();
    close(ends[0]);
    EXPECT_TRUE(finished);
    EXPECT_EQ(sink.Error(), 0);
    EXPECT_EQ(received, text + text);
}

TEST(ByteSinkTest, TheFirstFailureIsKeptAndNothingFollowsIt)
{
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    cli::DescriptorSink sink(full);
    sink.Write("buffered only");
    sink.Write(std::string(1 << 17, 'x'));  // larger than the buffer: written, and fails
    EXPECT_EQ(sink.Error(), ENOSPC);
    EXPECT_FALSE(sink.Finish());
    EXPECT_EQ(sink.Error(), ENOSPC);
    EXPECT_EQ(fcntl(full, F_GETFD), -1);  // closed all the same
}

TEST(ByteSinkTest, AFailingCloseIsAFailure)
{
    cli::DescriptorSink sink(-1);  // nothing written, so only the close can fail
    EXPECT_FALSE(sink.Finish());
    EXPECT_EQ(sink.Error(), EBADF);
}

}  // namespace
