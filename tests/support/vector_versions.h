#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <span>

#include "sheet/cpu.h"

namespace testsupport {

// A routine's table of versions starts with the plain one and, in an x86 build, holds all
// `x86_versions`: without them the comparisons would compare the plain version with itself.
template <class Fn>
void expect_plain_first_and_x86_versions(std::span<const sheet::Version<Fn>> versions,
                                         std::size_t x86_versions) {
    ASSERT_FALSE(versions.empty());
    EXPECT_EQ(versions[0].needs, sheet::CpuLevel::Plain);
#ifdef DATACHECK_X86_VECTORS
    EXPECT_EQ(versions.size(), x86_versions);
#else
    (void)x86_versions;
#endif
}

}  // namespace testsupport
