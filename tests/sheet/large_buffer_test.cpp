#include "sheet/large_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

// Elsewhere buffers come from the heap, kept or not, which may hand any freed place out again.
#ifdef __linux__
constexpr bool kept_here = true;
#else
constexpr bool kept_here = false;
#endif

using sheet::KeepLargeBuffers;
using sheet::LargeBuffer;

constexpr std::size_t kMiB = std::size_t{1} << 20;

void fill(LargeBuffer& buffer, std::uint8_t value) {
    std::fill_n(buffer.data(), buffer.size(), value);
}

bool holds_only(const LargeBuffer& buffer, std::uint8_t value) {
    return std::all_of(buffer.data(), buffer.data() + buffer.size(),
                       [&](std::uint8_t b) { return b == value; });
}

// Sizes that end inside a huge page, on one's edge, and below one: every byte is there to write.
TEST(LargeBuffer, EveryByteOfEverySizeCanBeWrittenAndRead) {
    for (const std::size_t size : {std::size_t{1}, 300 * std::size_t{1024}, 2 * kMiB, 2 * kMiB + 1,
                                   5 * kMiB - 4096, 5 * kMiB + 123}) {
        LargeBuffer buffer(size);
        ASSERT_EQ(buffer.size(), size);
        fill(buffer, 0x5A);
        EXPECT_TRUE(holds_only(buffer, 0x5A)) << size;
    }
}

// Buffers given back while they are kept serve the next ones of about their size, never one that
// is still in use, and never one much smaller.
TEST(LargeBuffer, KeptBuffersServeTheNextOnesOfTheirSizeOnly) {
    std::optional<KeepLargeBuffers> keep(std::in_place, 2);
    const std::uint8_t* first_bytes = nullptr;
    {
        LargeBuffer first(3 * kMiB);
        fill(first, 1);
        first_bytes = first.data();
    }
    LargeBuffer again(3 * kMiB - 100);
    if (kept_here) {
        EXPECT_EQ(again.data(), first_bytes);
    }
    fill(again, 2);
    LargeBuffer beside(3 * kMiB);
    EXPECT_NE(beside.data(), again.data());
    fill(beside, 3);
    EXPECT_TRUE(holds_only(again, 2));

    const std::uint8_t* large_bytes = beside.data();
    beside = LargeBuffer();  // given back
    LargeBuffer small(512 * 1024);
    if (kept_here) {
        EXPECT_NE(small.data(), large_bytes);
    }
    fill(small, 4);

    // With the keeping over, a buffer is new memory.
    keep.reset();
    again = LargeBuffer();
    LargeBuffer fresh(3 * kMiB);
    fill(fresh, 5);
    EXPECT_TRUE(holds_only(fresh, 5));
    EXPECT_TRUE(holds_only(small, 4));
}

}  // namespace
