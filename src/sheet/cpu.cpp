#include "sheet/cpu.h"

namespace sheet {

std::string_view level_name(CpuLevel level) {
    switch (level) {
        case CpuLevel::Plain:
            return "plain";
        case CpuLevel::Sse2:
            return "SSE2";
        case CpuLevel::Ssse3:
            return "SSSE3";
        case CpuLevel::Avx2:
            return "AVX2";
    }
    return "plain";
}

namespace {

CpuLevel ask_processor() {
#ifdef DATACHECK_X86_VECTORS
    // cpu_init makes the answer valid before the library's own constructors have run; the AVX2
    // answer includes whether the operating system saves the wide registers.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("sse2")) return CpuLevel::Plain;
    if (!__builtin_cpu_supports("ssse3")) return CpuLevel::Sse2;
    if (!__builtin_cpu_supports("avx2")) return CpuLevel::Ssse3;
    return CpuLevel::Avx2;
#else
    return CpuLevel::Plain;
#endif
}

}  // namespace

CpuLevel cpu_level() {
    static const CpuLevel level = ask_processor();
    return level;
}

}  // namespace sheet
