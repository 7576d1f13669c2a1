#pragma once
// The fixture of the fast-path tests: each test runs on the AVX2 and on the
// portable kernels, with one thread and with several, and leaves the engine
// as it found it.

#include "matrix/kernels/Isa.h"
#include "matrix/parallel/ThreadPool.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace testing_support {

// (instruction set, threads)
using KernelPath = std::tuple<kernels::Isa, int>;

class KernelPathTest : public ::testing::TestWithParam<KernelPath> {
protected:
    void SetUp() override
    {
        if (std::get<0>(GetParam()) == kernels::Isa::Avx2 && !kernels::ProcessorHasAvx2())
            GTEST_SKIP() << "this processor has no AVX2";
        kernels::ForceIsa(std::get<0>(GetParam()));
        parallel::SetThreadCount(std::get<1>(GetParam()));
    }
    void TearDown() override
    {
        kernels::ResetIsa();
        parallel::SetThreadCount(0);
    }

    int Threads() const { return std::get<1>(GetParam()); }
};

// Both instruction sets, each with one thread and with eight.
inline auto EveryKernelPath()
{
    return ::testing::Combine(::testing::Values(kernels::Isa::Avx2, kernels::Isa::Portable), ::testing::Values(1, 8));
}

inline std::string KernelPathName(const ::testing::TestParamInfo<KernelPath>& p)
{
    return std::string(std::get<0>(p.param) == kernels::Isa::Avx2 ? "Avx2" : "Portable") + "Threads" +
           std::to_string(std::get<1>(p.param));
}

}  // namespace testing_support
