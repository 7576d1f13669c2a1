/*
 * Works out how many threads to start. DefaultThreadCount takes the affinity mask, lowers it by
 * the tightest cgroup quota and the fixed maximum, and lets a valid environment setting replace
 * the result. The quota comes from small kernel text files, parsed by helpers that turn a missing
 * or malformed text into 0. Tighter reads that 0 as "no limit", so a failed read never lowers the
 * count.
 */
#include "matrix/parallel/CpuBudget.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace parallel {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trimmed(std::string_view text)
{
    // Text of blanks alone gives an empty view; past this check the search from the end must find
    // a character too.
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A whole number of digits only; nullopt for anything else. Too large a
// number gives the largest value, so a limit that high reads as no limit.
std::optional<unsigned long long> WholeNumber(std::string_view text)
{
    // A sign is refused here as well, so "-1" gives nullopt, which the quota readers turn into no
    // limit.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) return ~0ULL;
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int CpusForQuota(unsigned long long quota, unsigned long long period)
{
    if (quota == 0 || period == 0) return 0;
    // The remainder is tested apart because adding period - 1 to the quota first could overflow
    // when WholeNumber has returned its largest value. A quota of 150000 over a period of 100000
    // gives 1 + 1 = 2.
    const unsigned long long cpus = quota / period + (quota % period != 0 ? 1 : 0);
    // Capped before the cast so that a huge quota still fits an int; the cap is far above
    // kMaxThreads, so it lowers no result.
    return static_cast<int>(std::min<unsigned long long>(cpus, 1u << 20));
}

std::optional<std::string> ReadSmallFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::string text;
    char buffer[512];
    std::size_t got;
    while (text.size() < 4096 && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

// Keeps the smaller of two limits, where 0 means none.
int Tighter(int a, int b)
{
    if (a == 0) return b;
    if (b == 0) return a;
    return std::min(a, b);
}

// Calls visit(directory) for root + path and each of its ancestors up to root.
template <typename Visit>
void ForCgroupAndAncestors(const std::string& root, std::string path, Visit visit)
{
    while (!path.empty() && path.back() == '/') path.pop_back();
    // "/a/b" visits root/a/b, root/a and then root. The path must be empty or start with '/':
    // without a slash to find, erase would throw. CgroupCpuLimit skips such lines beforehand.
    for (;;) {
        visit(root + path);
        if (path.empty()) return;
        path.erase(path.rfind('/'));
    }
}

// Compares whole names between commas, so "cpuset" or "cpuacct" does not pass for "cpu".
bool ListsController(std::string_view controllers, std::string_view wanted)
{
    while (!controllers.empty()) {
        const std::size_t comma = controllers.find(',');
        if (controllers.substr(0, comma) == wanted) return true;
        if (comma == std::string_view::npos) return false;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

int CpusInAffinityMask()
{
    // Room for more processors than a fixed cpu_set_t holds, doubled until it fits.
    for (int cpus = 1024; cpus <= (1 << 18); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        const int status = sched_getaffinity(0, bytes, set);
        const int count = status == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (status == 0) return std::max(1, count);
        // EINVAL means the buffer is smaller than the kernel's mask, which a larger one cures;
        // after any other error the hardware count is used.
        if (errno != EINVAL) break;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int CpusFromCpuMax(std::string_view text)
{
    text = Trimmed(text);
    const std::size_t gap = text.find_first_of(kBlanks);
    const std::optional<unsigned long long> quota = WholeNumber(text.substr(0, gap));
    if (!quota) return 0;                               // "max", or not a number
    std::optional<unsigned long long> period = 100000;  // the kernel's default, should the text omit it
    // A period that is present but malformed becomes nullopt and means no limit; the default
    // stands in only when nothing follows the quota.
    if (gap != std::string_view::npos) period = WholeNumber(Trimmed(text.substr(gap)));
    return period ? CpusForQuota(*quota, *period) : 0;
}

int CpusFromCfsQuota(std::string_view quota, std::string_view period)
{
    const std::optional<unsigned long long> q = WholeNumber(Trimmed(quota));
    const std::optional<unsigned long long> p = WholeNumber(Trimmed(period));
    if (!q || !p) return 0;  // -1: no limit
    return CpusForQuota(*q, *p);
}

int CgroupCpuLimit(const std::string& cgroupRoot, const std::string& selfCgroup)
{
    int limit = 0;
    std::string_view lines = selfCgroup;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
        // "hierarchy-id:controllers:path"
        const std::size_t first = line.find(':');
        // When there is no first colon, npos is carried over, so the one test below rejects lines
        // lacking either colon. Any further colons stay part of the path.
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        if (path.empty() || path.front() != '/') continue;
        // The v2 hierarchy is the line "0::/path", with no controllers named. Where v1 and v2
        // lines both occur, their quotas all feed the same limit.
        if (line.substr(0, first) == "0" && controllers.empty()) {
            ForCgroupAndAncestors(cgroupRoot, path, [&](const std::string& dir) {
                if (const auto text = ReadSmallFile(dir + "/cpu.max")) limit = Tighter(limit, CpusFromCpuMax(*text));
            });
        } else if (ListsController(controllers, "cpu")) {
            // The controller's directory may have any of these names; those that do not exist
            // yield no files and leave the limit alone.
            for (const char* mount : {"/cpu", "/cpu,cpuacct", "/cpuacct,cpu"}) {
                ForCgroupAndAncestors(cgroupRoot + mount, path, [&](const std::string& dir) {
                    const auto quota = ReadSmallFile(dir + "/cpu.cfs_quota_us");
                    const auto period = ReadSmallFile(dir + "/cpu.cfs_period_us");
                    if (quota && period) limit = Tighter(limit, CpusFromCfsQuota(*quota, *period));
                });
            }
        }
    }
    return limit;
}

int CgroupCpuLimit()
{
    const std::optional<std::string> self = ReadSmallFile("/proc/self/cgroup");
    return self ? CgroupCpuLimit("/sys/fs/cgroup", *self) : 0;
}

ThreadSetting ThreadsFromSetting(const char* text)
{
    if (!text) return {};
    const std::optional<unsigned long long> value = WholeNumber(Trimmed(text));
    if (!value || *value == 0) return {};
    // Compared while still unsigned long long, since a large value would not survive the cast to
    // int. "300" gives 256 threads, marked as clamped.
    if (*value > static_cast<unsigned long long>(kMaxThreads)) return {kMaxThreads, true};
    return {static_cast<int>(*value), false};
}

int DefaultThreadCount()
{
    // The mask counts at least 1, so the result is never 0. A mask of 8 with a quota worth 3
    // processors gives 3.
    const int cpus = std::min(kMaxThreads, Tighter(CpusInAffinityMask(), CgroupCpuLimit()));
    const char* text = std::getenv("VELTRANE_THREADS");
    // An empty or blank setting counts as unset and brings no message.
    if (!text || Trimmed(text).empty()) return cpus;
    const ThreadSetting setting = ThreadsFromSetting(text);
    if (setting.clamped) {
        std::fprintf(stderr, "VELTRANE_THREADS=%s is above %d: %d threads at most\n", text, kMaxThreads, kMaxThreads);
    } else if (setting.threads == 0) {
        std::fprintf(stderr, "VELTRANE_THREADS=%s is not a whole number from 1 up: %d threads, one per processor\n",
                     text, cpus);
        return cpus;
    }
    return setting.threads;
}

}  // namespace parallel
