#pragma once
// The fixture of the fast-path tests: each test runs on every kernel set
// the processor can run (Highway's portable one among them), with one
// thread and with several, and leaves the engine as it found it. The sizes
// a test derives from the register tile come from the set under test.

#include "matrix/kernels/KernelSet.h"
#include "matrix/parallel/ThreadPool.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace testing_support {

// (kernel set, threads)
using KernelPath = std::tuple<const kernels::KernelSet*, int>;

class KernelPathTest : public ::testing::TestWithParam<KernelPath> {
protected:
    KernelPathTest()
        : MR(std::get<0>(GetParam())->mr), NR(std::get<0>(GetParam())->nr), GramRows(std::get<0>(GetParam())->gramRows)
    {
    }
    void SetUp() override
    {
        kernels::ForceKernels(*std::get<0>(GetParam()));
        parallel::SetThreadCount(std::get<1>(GetParam()));
    }
    void TearDown() override
    {
        kernels::ResetKernels();
        parallel::SetThreadCount(0);
    }

    int Threads() const { return std::get<1>(GetParam()); }

    // The register tiles of the set under test: the product's mr x nr, the Gram's GramRows x nr.
    const int MR, NR, GramRows;
};

// Every kernel set of this processor, each with one thread and with eight.
inline auto EveryKernelPath()
{
    return ::testing::Combine(::testing::ValuesIn(kernels::AvailableKernels()), ::testing::Values(1, 8));
}

inline std::string KernelPathName(const ::testing::TestParamInfo<KernelPath>& p)
{
    return std::string(std::get<0>(p.param)->name) + "Threads" + std::to_string(std::get<1>(p.param));
}

}  // namespace testing_support
