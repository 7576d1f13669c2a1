#pragma once
// Where veltrane-cli's output goes. DescriptorSink checks every write, short
// or failed, and every flush and close: lost output is never success.

#include <array>
#include <cstddef>
#include <string_view>

namespace cli {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(std::string_view bytes) = 0;
};

// A buffered file descriptor. After the first failure nothing more is
// written; Finish reports it.
class DescriptorSink final : public ByteSink {
public:
    explicit DescriptorSink(int fd) : m_fd(fd) {}
    DescriptorSink(const DescriptorSink&) = delete;
    DescriptorSink& operator=(const DescriptorSink&) = delete;

    void Write(std::string_view bytes) override;

    // Writes what is buffered and closes the descriptor. False when any
    // write or the close failed; Error() then holds the errno.
    bool Finish();
    int Error() const { return m_error; }

private:
    void Drain(const char* data, std::size_t size);

    int m_fd;
    int m_error = 0;
    bool m_finished = false;
    std::size_t m_used = 0;
    std::array<char, 1 << 16> m_buffer;
};

}  // namespace cli
