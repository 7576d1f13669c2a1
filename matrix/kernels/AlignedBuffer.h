#pragma once
// Scratch doubles aligned for the vector loads of the kernels, released
// on every path out of the call that made them.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace kernels {

class AlignedBuffer {
public:
    explicit AlignedBuffer(std::size_t count)
    {
        const std::size_t bytes = ((count * sizeof(double) + 63) / 64) * 64;
        m_data = static_cast<double*>(std::aligned_alloc(64, bytes == 0 ? 64 : bytes));
        if (m_data == nullptr) throw std::bad_alloc();
    }
    ~AlignedBuffer() { std::free(m_data); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    double* data() { return m_data; }
    const double* data() const { return m_data; }

private:
    double* m_data;
};

}  // namespace kernels
