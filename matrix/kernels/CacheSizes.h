#pragma once
// The data caches of the processor the program runs on, as Linux reports
// them, for the blocks of the kernels: the size of one instance of each
// level (one core's L1 and L2, the L3 its cores share).

#include <cstddef>

namespace kernels {

struct CacheSizes {
    std::size_t l1, l2, l3;  // bytes
};

// From sysfs (cpu0's caches), else sysconf, else 32 KiB, 512 KiB and
// 8 MiB; read once. sysfs comes first: glibc's sysconf may give the L3 of
// all the processor's parts together.
const CacheSizes& MachineCaches();

// Parses sysfs's form of a size ("48K", "1024K", "32M", "512"); 0 when
// it is none.
std::size_t ParseCacheSize(const char* text);

}  // namespace kernels
