#pragma once
// Scratch doubles aligned for the vector loads of the kernels, released
// on every path out of the call that made them.

#include "matrix/kernels/LargePages.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace kernels {

class AlignedBuffer {
public:
    explicit AlignedBuffer(std::size_t count)
    {
        const std::size_t bytes = ((count * sizeof(double) + 63) / 64) * 64;
        m_data = static_cast<double*>(std::aligned_alloc(64, bytes == 0 ? 64 : bytes));
        if (m_data == nullptr) throw std::bad_alloc();
        AdviseLargePages(m_data, bytes);
        m_size = count;
    }
    ~AlignedBuffer() { std::free(m_data); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    double* data() { return m_data; }
    const double* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    double* m_data;
    std::size_t m_size = 0;
};

// Buffers of the calling thread kept from one call to the next, so the
// pages of a large product's panels are faulted in once, not per call; each
// slot is one buffer, released when the thread ends.
constexpr int kScratchSlots = 4;

inline double* ScratchOfThisThread(int slot, std::size_t count)
{
    thread_local std::unique_ptr<AlignedBuffer> buffers[kScratchSlots];
    std::unique_ptr<AlignedBuffer>& buffer = buffers[slot];
    if (!buffer || buffer->size() < count) {
        buffer.reset();  // the old one goes before the new one is made
        buffer = std::make_unique<AlignedBuffer>(count);
    }
    return buffer->data();
}

}  // namespace kernels
