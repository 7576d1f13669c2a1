/*
 * Decides which kernel set an operation gets: a forced set if there is one, else a default settled
 * on first use from the environment and the processor. Names are compared in lower case on both
 * sides. Forcing swaps one atomic pointer, so a caller that already holds a set keeps using it.
 */
#include "matrix/kernels/KernelSet.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kernels {

namespace {

std::string Lowercase(const char* text)
{
    std::string lower;
    for (const char* c = text; *c != '\0'; ++c)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return lower;
}

bool IsPortable(const KernelSet& set)
{
    const std::string name = Lowercase(set.name);
    return name == "scalar" || name == "emu128";
}

// The best set, or the one VELTRANE_ISA names; a name this processor has
// no set for gives one line on stderr and the best.
const KernelSet& DefaultKernels()
{
    // Initialised once, even when threads race here; later changes to the environment variable
    // have no effect.
    static const KernelSet& chosen = []() -> const KernelSet& {
        const KernelSet& best = BestKernels();
        const char* wanted = std::getenv("VELTRANE_ISA");
        if (wanted == nullptr || *wanted == '\0') return best;
        if (const KernelSet* set = FindKernels(wanted)) return *set;
        std::string names;
        for (const KernelSet* set : AvailableKernels()) names += (names.empty() ? "" : ", ") + Lowercase(set->name);
        std::fprintf(stderr, "VELTRANE_ISA=%s is none of this processor's instruction sets (%s): using %s\n", wanted,
                     names.c_str(), Lowercase(best.name).c_str());
        return best;
    }();
    return chosen;
}

std::atomic<const KernelSet*> g_forced{nullptr};

}  // namespace

const KernelSet& ActiveKernels()
{
    const KernelSet* forced = g_forced.load(std::memory_order_acquire);
    return forced != nullptr ? *forced : DefaultKernels();
}

const KernelSet* FindKernels(const char* name)
{
    std::string wanted = Lowercase(name);
    // Sets carry Highway's name, so "AVX512" becomes "avx512", then "avx3", which matches AVX3.
    if (wanted == "avx512") wanted = "avx3";
    for (const KernelSet* set : AvailableKernels()) {
        if (Lowercase(set->name) == wanted) return set;
        // Each alias finds the portable set whichever of its two names it bears: "scalar" also
        // returns one named EMU128.
        if (IsPortable(*set) && (wanted == "portable" || wanted == "scalar" || wanted == "emu128")) return set;
    }
    return nullptr;
}

void ForceKernels(const KernelSet& set)
{
    // Only the address is kept, so set must outlive its use here.
    g_forced.store(&set, std::memory_order_release);
}

void ResetKernels()
{
    g_forced.store(nullptr, std::memory_order_release);
}

}  // namespace kernels
