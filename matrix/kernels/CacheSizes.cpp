/*
 * Finds the size of each data cache level by asking several sources in turn, where 0 means no
 * answer and passes the question on. CacheOf tries sysfs, then sysconf, then takes its caller's
 * default. MachineCaches does this for three levels on its first call and keeps the result for
 * later ones.
 */
#include "matrix/kernels/CacheSizes.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kernels {

namespace {

// An unreadable or empty file gives an empty string. The trailing newline is cut because callers
// compare the text exactly.
std::string ReadLine(const std::string& path)
{
    std::string line;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[64];
        if (std::fgets(buffer, sizeof buffer, file)) line = buffer;
        std::fclose(file);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

// The size of cpu0's data or unified cache of level, from sysfs; 0 if unknown.
std::size_t FromSysfs(int level)
{
    for (int index = 0; index < 8; ++index) {
        const std::string base = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        // A missing index directory reads as empty, matches no level and is passed over.
        if (ReadLine(base + "level") != std::to_string(level)) continue;
        // An instruction cache can share its level number with the data cache.
        if (ReadLine(base + "type") == "Instruction") continue;
        return ParseCacheSize(ReadLine(base + "size").c_str());
    }
    return 0;
}

std::size_t FromSysconf(int level)
{
#if defined(_SC_LEVEL1_DCACHE_SIZE) && defined(_SC_LEVEL2_CACHE_SIZE) && defined(_SC_LEVEL3_CACHE_SIZE)
    const long size = sysconf(level == 1   ? _SC_LEVEL1_DCACHE_SIZE
                              : level == 2 ? _SC_LEVEL2_CACHE_SIZE
                                           : _SC_LEVEL3_CACHE_SIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 0;
#else
    (void)level;
    return 0;
#endif
}

std::size_t CacheOf(int level, std::size_t otherwise)
{
    if (const std::size_t size = FromSysfs(level)) return size;
    if (const std::size_t size = FromSysconf(level)) return size;
    return otherwise;
}

}  // namespace

std::size_t ParseCacheSize(const char* text)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text) return 0;
    if (*end == '\0') return static_cast<std::size_t>(value);
    // The suffix must be all that is left: "48K" gives 48 << 10 = 49152, "48KB" gives 0.
    if (std::strcmp(end, "K") == 0) return static_cast<std::size_t>(value) << 10;
    if (std::strcmp(end, "M") == 0) return static_cast<std::size_t>(value) << 20;
    if (std::strcmp(end, "G") == 0) return static_cast<std::size_t>(value) << 30;
    return 0;
}

const CacheSizes& MachineCaches()
{
    static const CacheSizes caches{CacheOf(1, 32u << 10), CacheOf(2, 512u << 10), CacheOf(3, 8u << 20)};
    return caches;
}

}  // namespace kernels
