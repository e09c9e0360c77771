#pragma once

// The one place that asks the processor which vector instructions it runs, and the shape every
// routine with vector versions takes: a table of versions, the plain one first, from which the
// fastest this processor runs is picked once.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Vector versions are built with per-function target attributes, so one build runs on every
// x86 processor and picks its versions when it starts; other compilers and processors get the
// plain versions only.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define DATACHECK_X86_VECTORS 1
#endif

namespace sheet {

// Instruction-set levels that vector versions are written for; each includes those before it.
enum class CpuLevel : std::uint8_t { Plain, Sse2, Ssse3, Avx2 };

std::string_view level_name(CpuLevel level);

// The highest level this processor (and its operating system) runs. Asked once; safe to call
// from any thread, and before main().
CpuLevel cpu_level();

// One way of doing a routine: the plain one (needs CpuLevel::Plain), or one written for a
// level. Every version of a routine gives the same results for the same input.
template <class Fn>
struct Version {
    std::string_view name;
    CpuLevel needs;
    Fn* run;
};

// The fastest of a routine's versions, listed plain first and slowest to fastest, that this
// processor runs. Callers pick once and keep the pointer.
template <class Fn>
Fn* fastest(std::span<const Version<Fn>> versions) {
    for (auto v = versions.rbegin(); v != versions.rend(); ++v)
        if (v->needs <= cpu_level()) return v->run;
    return versions.front().run;
}

// The versions this processor runs, plain first: tests and fuzz targets run each of them and
// compare them with the plain one.
template <class Fn>
std::vector<Version<Fn>> runnable(std::span<const Version<Fn>> versions) {
    std::vector<Version<Fn>> out;
    for (const Version<Fn>& v : versions)
        if (v.needs <= cpu_level()) out.push_back(v);
    return out;
}

}  // namespace sheet
