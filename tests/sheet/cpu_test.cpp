#include "sheet/cpu.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

namespace {

int plain() {
    return 0;
}
int sse2() {
    return 1;
}
int ssse3() {
    return 2;
}
int avx2() {
    return 3;
}

// Ordered from the lowest level to the highest, so that an entry's index, its level's number and
// its routine's result agree; the tests below rely on this.
constexpr std::array<sheet::Version<int()>, 4> kEveryLevel = {{
    {"plain", sheet::CpuLevel::Plain, plain},
    {"SSE2", sheet::CpuLevel::Sse2, sse2},
    {"SSSE3", sheet::CpuLevel::Ssse3, ssse3},
    {"AVX2", sheet::CpuLevel::Avx2, avx2},
}};

TEST(Versions, TheFastestTheProcessorRunsIsPickedAndEachItRunsIsListed) {
    const int level = static_cast<int>(sheet::cpu_level());
    EXPECT_EQ(sheet::fastest<int()>(kEveryLevel)(), level);
    const auto runnable = sheet::runnable<int()>(kEveryLevel);
    // Every level up to the processor's own can run: at level 2 these are plain, SSE2 and SSSE3,
    // three entries.
    ASSERT_EQ(runnable.size(), static_cast<std::size_t>(level) + 1);
    for (std::size_t i = 0; i < runnable.size(); ++i)
        EXPECT_EQ(runnable[i].run(), static_cast<int>(i)) << runnable[i].name;
}

TEST(Versions, ARoutineWithoutAVersionForTheLevelTakesTheNextBelow) {
    constexpr std::array<sheet::Version<int()>, 2> plain_and_avx2 = {
        {kEveryLevel[0], kEveryLevel[3]}};
    // With nothing listed between, SSE2 and SSSE3 processors both fall back to plain, which
    // returns 0.
    const int expected = sheet::cpu_level() >= sheet::CpuLevel::Avx2 ? 3 : 0;
    EXPECT_EQ(sheet::fastest<int()>(plain_and_avx2)(), expected);
}

// The kernel's list of the processor's features, where there is one, says the same.
TEST(CpuLevel, AgreesWithTheKernelsList) {
#ifndef DATACHECK_X86_VECTORS
    EXPECT_EQ(sheet::cpu_level(), sheet::CpuLevel::Plain);
#else
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    // Stops at the first line that begins with "flags". If the file cannot be opened, line stays
    // empty and the test is skipped.
    while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
    }
    if (line.empty()) GTEST_SKIP() << "no /proc/cpuinfo";
    std::istringstream words(line);
    bool has_sse2 = false, has_ssse3 = false, has_avx2 = false;
    for (std::string w; words >> w;) {
        has_sse2 |= w == "sse2";
        has_ssse3 |= w == "ssse3";
        has_avx2 |= w == "avx2";
    }
    // The lowest feature lacking decides: without SSSE3 the level is SSE2, even if AVX2 is listed.
    const sheet::CpuLevel expected = !has_sse2    ? sheet::CpuLevel::Plain
                                     : !has_ssse3 ? sheet::CpuLevel::Sse2
                                     : !has_avx2  ? sheet::CpuLevel::Ssse3
                                                  : sheet::CpuLevel::Avx2;
    EXPECT_EQ(sheet::level_name(sheet::cpu_level()), sheet::level_name(expected));
#endif
}

}  // namespace
