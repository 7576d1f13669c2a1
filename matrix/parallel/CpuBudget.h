#pragma once
// How many threads the parallel operations start by default: one per
// processor this process may actually use. That is the size of its CPU
// affinity mask (taskset, containers, CI runners with two cores), lowered
// by a cgroup CPU quota where one is set; VELTRANE_THREADS overrides both.

#include <string>
#include <string_view>

namespace parallel {

// The most threads any operation uses, whatever is asked for. Beyond this
// the matrices of this program gain nothing, and every thread reserves a
// stack of address space (kWorkerStackBytes, matrix/parallel/ThreadPool.h).
constexpr int kMaxThreads = 256;

// Processors in this process's affinity mask; the hardware's count where
// the mask cannot be read; at least 1.
int CpusInAffinityMask();

// The processors a cgroup v2 "cpu.max" text ("QUOTA PERIOD", both in
// microseconds) grants: the quota divided by the period, rounded up (a
// thread held back part of the time still helps). 0 means no limit: "max",
// an unreadable text, or a quota or period that is not positive.
int CpusFromCpuMax(std::string_view text);

// The same for cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us texts
// (a quota of -1 means no limit).
int CpusFromCfsQuota(std::string_view quota, std::string_view period);

// The tightest CPU quota over the cgroup of this process and its ancestors,
// 0 when none is set. `selfCgroup` is the text of /proc/self/cgroup;
// `cgroupRoot` is where the hierarchies are mounted (v2 at the root itself,
// v1's cpu controller in "cpu" or "cpu,cpuacct" below it).
int CgroupCpuLimit(const std::string& cgroupRoot, const std::string& selfCgroup);
// The same for the running system.
int CgroupCpuLimit();

// VELTRANE_THREADS: a whole number from 1 up, clamped to kMaxThreads
// (surrounding blanks allowed). threads is 0 for anything else: unset,
// empty, zero, negative, or not a number, and then the default applies.
struct ThreadSetting {
    int threads = 0;
    bool clamped = false;  // the number was above kMaxThreads
};
ThreadSetting ThreadsFromSetting(const char* text);

// The default thread count: VELTRANE_THREADS when it is valid, else the
// affinity mask lowered by the quota. A setting that is not valid, or is
// clamped, is named on standard error once.
int DefaultThreadCount();

}  // namespace parallel
