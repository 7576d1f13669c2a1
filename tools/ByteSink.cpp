#include "tools/ByteSink.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

void DescriptorSink::Write(std::string_view bytes)
{
    if (m_error != 0 || m_finished) return;
    if (bytes.size() <= m_buffer.size() - m_used) {
        std::memcpy(m_buffer.data() + m_used, bytes.data(), bytes.size());
        m_used += bytes.size();
        return;
    }
    Drain(m_buffer.data(), m_used);
    m_used = 0;
    if (bytes.size() < m_buffer.size()) {
        std::memcpy(m_buffer.data(), bytes.data(), bytes.size());
        m_used = bytes.size();
    } else {
        Drain(bytes.data(), bytes.size());  // a large piece goes out as it is
    }
}

void DescriptorSink::Drain(const char* data, std::size_t size)
{
    while (size > 0 && m_error == 0) {
        const ssize_t written = ::write(m_fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking descriptor inherited from the caller: wait
            // until it takes more.
            pollfd ready{m_fd, POLLOUT, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) m_error = errno;
        } else {
            m_error = written < 0 ? errno : EIO;  // a write of nothing would loop forever
        }
    }
}

bool DescriptorSink::Finish()
{
    if (!m_finished) {
        Drain(m_buffer.data(), m_used);
        m_used = 0;
        m_finished = true;
        // The descriptor is gone after close even when it reports EINTR;
        // any other failure (a deferred write error) is lost output.
        if (::close(m_fd) != 0 && errno != EINTR && m_error == 0) m_error = errno;
    }
    return m_error == 0;
}

}  // namespace cli
