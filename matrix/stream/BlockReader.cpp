#include "matrix/stream/BlockReader.h"

#include "matrix/stream/DataFault.h"

#include <algorithm>

namespace stream {

namespace {

struct Stopped {};

}  // namespace

BlockReader::BlockReader(ObservationSource& x, ObservationSource& y, long blockRows)
    : m_x(x), m_y(y), m_blockRows(blockRows)
{
    for (Buffer& buffer : m_buffers) {
        // At least one element, so that a block of X without columns has an address.
        buffer.x.reset(new double[std::max<std::size_t>(1, static_cast<std::size_t>(blockRows) * x.Columns())]);
        buffer.y.reset(new double[std::max<std::size_t>(1, static_cast<std::size_t>(blockRows) * y.Columns())]);
    }
    m_thread = std::thread([this] { Run(); });
}

BlockReader::~BlockReader()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void BlockReader::StartPass()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_passesWanted;
    }
    m_changed.notify_all();
}

BlockReader::Block BlockReader::Next()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_holding) {
        // The block handed out last is done with: its buffer may be filled again.
        m_buffers[1 - m_next].full = false;
        m_holding = false;
        m_changed.notify_all();
    }
    Buffer& buffer = m_buffers[m_next];
    m_changed.wait(lock, [&] { return buffer.full; });
    if (buffer.failure) std::rethrow_exception(buffer.failure);
    m_next = 1 - m_next;
    if (buffer.rows == 0) {
        // The end of the pass holds no data: the buffer is free at once.
        buffer.full = false;
        m_changed.notify_all();
    } else {
        m_holding = true;
    }
    return {buffer.x.get(), buffer.y.get(), buffer.rows};
}

void BlockReader::Run()
{
    int passesRead = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop || m_passesWanted > passesRead; });
            if (m_stop) return;
        }
        ++passesRead;
        try {
            ReadPass();
        } catch (const Stopped&) {
            return;
        }
    }
}

void BlockReader::ReadPass()
{
    long long rows = 0;  // of X, read in this pass so far
    for (;; m_fillNext = 1 - m_fillNext) {
        Buffer& buffer = m_buffers[m_fillNext];
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop || !buffer.full; });
            if (m_stop) throw Stopped();
        }
        bool failed = false;
        try {
            Fill(buffer, rows);
        } catch (...) {
            buffer.failure = std::current_exception();
            buffer.rows = 0;
            failed = true;
        }
        rows += buffer.rows;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            buffer.full = true;
        }
        m_changed.notify_all();
        // After a failure the fit ends; the thread waits to be stopped.
        if (failed) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop; });
            throw Stopped();
        }
        if (buffer.rows == 0) {
            m_fillNext = 1 - m_fillNext;
            return;
        }
    }
}

void BlockReader::Fill(Buffer& buffer, long long before)
{
    buffer.rows = m_x.ReadRows(buffer.x.get(), m_blockRows);
    m_fraction.store(buffer.rows > 0 ? m_x.Progress() : 1.0, std::memory_order_relaxed);
    if (buffer.rows > 0) {
        const long got = m_y.ReadRows(buffer.y.get(), buffer.rows);
        if (got < buffer.rows)
            ThrowRowFault(m_y.Name(), before + got + 1,
                          "missing: the file ends after " + std::to_string(before + got) + " rows, and " + m_x.Name() +
                              " has more");
        return;
    }
    double spare[1];
    std::vector<double> row(static_cast<std::size_t>(m_y.Columns()));
    if (m_y.ReadRows(row.empty() ? spare : row.data(), 1) > 0)
        ThrowRowFault(m_y.Name(), before + 1,
                      "one row more than " + m_x.Name() + " has (" + std::to_string(before) + ")");
    // The end of the pass: both files must be as they were when opened.
    m_x.Rewind();
    m_y.Rewind();
}

}  // namespace stream
