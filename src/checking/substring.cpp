#include "substring.h"

#include <array>
#include <bit>
#include <cstring>

#ifdef DATACHECK_X86_VECTORS
#include <immintrin.h>
#endif

namespace checking {
namespace {

// The standard library's search, which the vector versions must agree with.
bool contains_plain(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

#ifdef DATACHECK_X86_VECTORS

// Compares the needle (of at least two bytes) in full where a block's mask says its first and
// last bytes match, starting from position i.
bool any_match(std::string_view text, std::string_view needle, std::size_t i, unsigned mask) {
    while (mask != 0) {
        const auto bit = static_cast<unsigned>(std::countr_zero(mask));
        if (std::memcmp(text.data() + i + bit + 1, needle.data() + 1, needle.size() - 2) == 0)
            return true;
        mask &= mask - 1;
    }
    return false;
}

// Sixteen positions at a time. Gives whether the needle (of at least two bytes) was found; `i`
// is left where the blocks stopped.
__attribute__((target("sse2"))) bool search_blocks_sse2(std::string_view text,
                                                        std::string_view needle, std::size_t& i) {
    const std::size_t n = needle.size();
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[n - 1]);
    for (; i + n - 1 + 16 <= text.size(); i += 16) {
        const auto* at = reinterpret_cast<const __m128i*>(text.data() + i);
        const auto* at_last = reinterpret_cast<const __m128i*>(text.data() + i + n - 1);
        const auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(at), first),
                                            _mm_cmpeq_epi8(_mm_loadu_si128(at_last), last))));
        if (mask != 0 && any_match(text, needle, i, mask)) return true;
    }
    return false;
}

// Thirty-two positions at a time, as search_blocks_sse2 does sixteen.
__attribute__((target("avx2"))) bool search_blocks_avx2(std::string_view text,
                                                        std::string_view needle, std::size_t& i) {
    const std::size_t n = needle.size();
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i last = _mm256_set1_epi8(needle[n - 1]);
    for (; i + n - 1 + 32 <= text.size(); i += 32) {
        const auto* at = reinterpret_cast<const __m256i*>(text.data() + i);
        const auto* at_last = reinterpret_cast<const __m256i*>(text.data() + i + n - 1);
        const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(at), first),
                             _mm256_cmpeq_epi8(_mm256_loadu_si256(at_last), last))));
        if (mask != 0 && any_match(text, needle, i, mask)) return true;
    }
    return false;
}

// Substring test tuned for Chinese text. Sixteen positions at a time (thirty-two with AVX2) are
// kept only where both the needle's first byte and its last byte match, which in UTF-8 Chinese
// text leaves about one position in a thousand to compare in full. A plain scan for one byte
// would stop every few characters, as every character shares one of a handful of lead bytes.
// The last few positions go one by one.
template <bool kAvx2>
bool contains_blocks(std::string_view text, std::string_view needle) {
    const std::size_t n = needle.size();
    if (n == 0) return true;
    if (n > text.size()) return false;
    std::size_t i = 0;
    if (n >= 2) {
        if constexpr (kAvx2) {
            if (search_blocks_avx2(text, needle, i)) return true;
        }
        if (search_blocks_sse2(text, needle, i)) return true;
    }
    return text.substr(i).find(needle) != std::string_view::npos;
}

#endif

constexpr std::array kVersions = {
    sheet::Version<SubstringSearch>{"plain", sheet::CpuLevel::Plain, contains_plain},
#ifdef DATACHECK_X86_VECTORS
    sheet::Version<SubstringSearch>{"SSE2", sheet::CpuLevel::Sse2, contains_blocks<false>},
    sheet::Version<SubstringSearch>{"AVX2", sheet::CpuLevel::Avx2, contains_blocks<true>},
#endif
};

}  // namespace

std::span<const sheet::Version<SubstringSearch>> substring_versions() {
    return kVersions;
}

}  // namespace checking
