#include "scan.h"

#include <array>
#include <cstring>

#include <zlib.h>

#ifdef DATACHECK_X86_VECTORS
#include <immintrin.h>
#endif

namespace xlsx {

namespace {

bool utf8_plain(const unsigned char* p, std::size_t n) {
    const unsigned char* const end = p + n;
    while (p < end) {
        // Eight ASCII bytes at a time: most of a workbook's markup-free text is not, but
        // numbers, IDs and Latin text are.
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // Three-byte sequences first: every CJK character is one.
        if ((c & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            const unsigned cp = (c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            p += 3;
            continue;
        }
        int more;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= more) return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (p[i] & 0x3F);
        }
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        p += more + 1;
    }
    return true;
}

// After the vector blocks, up to offset `done`, the plain check takes the rest from the start of
// the last character that may run on past `done`: the earliest lead byte among the three before.
// Every character that starts earlier ends before `done` and was checked whole.
bool utf8_rest(const unsigned char* p, std::size_t n, std::size_t done) {
    std::size_t from = done;
    for (std::size_t back = 1; back <= 3 && back <= done; ++back)
        if (p[done - back] >= 0xC0) from = done - back;
    return utf8_plain(p + from, n - from);
}

// The carried EF or EF BF from the piece before, matched against this piece's first bytes; the
// offset of the first byte still to scan, or a negative one when a character was found.
std::ptrdiff_t carried_lead(const unsigned char* p, std::size_t n, int& lead, char32_t& found,
                            std::size_t& i) {
    for (i = 0; lead > 0 && i < n; ++i) {
        if (lead == 1 && p[i] == 0xBF) {
            lead = 2;
            continue;
        }
        if (lead == 2 && (p[i] == 0xBE || p[i] == 0xBF)) {
            found = 0xFFC0u | (p[i] & 0x3Fu);
            lead = 0;
            return static_cast<std::ptrdiff_t>(i) - 2;
        }
        lead = 0;
        break;  // this byte starts afresh: it may be an EF or a control character itself
    }
    return 1;
}

// From offset i on, a byte at a time, but eight at a time through words holding no byte below
// 0x20 and no EF.
std::ptrdiff_t disallowed_from(const unsigned char* p, std::size_t i, std::size_t n, int& lead,
                               char32_t& found) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    for (; i < n; ++i) {
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            const std::uint64_t ef = w ^ (kOnes * 0xEF);
            if (!((((w - kOnes * 0x20) & ~w) | ((ef - kOnes) & ~ef)) & kHigh)) {
                i += 7;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            found = c;
            return static_cast<std::ptrdiff_t>(i);
        }
        if (c != 0xEF) continue;
        if (i + 1 == n) {
            lead = 1;
        } else if (p[i + 1] != 0xBF) {
        } else if (i + 2 == n) {
            lead = 2;
        } else if (p[i + 2] == 0xBE || p[i + 2] == 0xBF) {
            found = 0xFFC0u | (p[i + 2] & 0x3Fu);
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return static_cast<std::ptrdiff_t>(n);
}

std::ptrdiff_t disallowed_plain(const unsigned char* p, std::size_t n, int& lead, char32_t& found) {
    std::size_t i = 0;
    const std::ptrdiff_t at = carried_lead(p, n, lead, found, i);
    if (at < 0) return at;
    return disallowed_from(p, i, n, lead, found);
}

std::size_t end_tag_plain(const char* p, std::size_t n) {
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const void* lt = std::memchr(p + i, '<', n - 1 - i);
        if (!lt) break;
        i = static_cast<std::size_t>(static_cast<const char*>(lt) - p);
        if (p[i + 1] == '/') return i;
    }
    return n;
}

#ifdef DATACHECK_X86_VECTORS

// 32 bytes a step: each '<' whose next byte is '/'; the last byte is looked at with the next step.
__attribute__((target("avx2"))) std::size_t end_tag_avx2(const char* p, std::size_t n) {
    const __m256i lt = _mm256_set1_epi8('<'), slash = _mm256_set1_epi8('/');
    std::size_t i = 0;
    for (; i + 33 <= n; i += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
        const auto hits = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(here, lt), _mm256_cmpeq_epi8(next, slash))));
        if (hits != 0) return i + static_cast<std::size_t>(__builtin_ctz(hits));
    }
    return i + end_tag_plain(p + i, n - i);
}

// The error flags of the lookup method of validating UTF-8 (Keiser and Lemire, "Validating
// UTF-8 in less than one instruction per byte", 2021): three table lookups on the nibbles of
// each byte and the byte before it give the errors the pair can show; a continuation byte that
// the second or third byte before requires is checked apart.
constexpr std::uint8_t kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2,
                       kTooLarge = 1 << 3, kSurrogate = 1 << 4, kOverlong2 = 1 << 5,
                       kTooLarge1000 = 1 << 6, kOverlong4 = 1 << 6, kTwoConts = 1 << 7,
                       kCarry = kTooShort | kTooLong | kTwoConts;

// By the high nibble of the first byte of a pair.
constexpr std::array<std::uint8_t, 16> kFirstHigh = {
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
// By the low nibble of the first byte.
constexpr std::array<std::uint8_t, 16> kFirstLow = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                                    kCarry | kOverlong2,
                                                    kCarry,
                                                    kCarry,
                                                    kCarry | kTooLarge,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000};
// By the high nibble of the second byte.
constexpr std::array<std::uint8_t, 16> kSecondHigh = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort};

__attribute__((target("ssse3"))) __m128i table128(const std::array<std::uint8_t, 16>& t) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data()));
}

__attribute__((target("ssse3"))) bool utf8_ssse3(const unsigned char* p, std::size_t n) {
    const __m128i first_high = table128(kFirstHigh), first_low = table128(kFirstLow),
                  second_high = table128(kSecondHigh), nibble = _mm_set1_epi8(0x0F);
    __m128i prev = _mm_setzero_si128(), error = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i prev1 = _mm_alignr_epi8(in, prev, 15);
        const __m128i pairs = _mm_and_si128(
            _mm_and_si128(
                _mm_shuffle_epi8(first_high, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
                _mm_shuffle_epi8(first_low, _mm_and_si128(prev1, nibble))),
            _mm_shuffle_epi8(second_high, _mm_and_si128(_mm_srli_epi16(in, 4), nibble)));
        const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(in, prev, 14), _mm_set1_epi8(0x60));
        const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(in, prev, 13), _mm_set1_epi8(0x70));
        const __m128i must = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(-0x80));
        error = _mm_or_si128(error, _mm_xor_si128(must, pairs));
        prev = in;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) != 0xFFFF) return false;
    return utf8_rest(p, n, i);
}

__attribute__((target("avx2"))) __m256i table256(const std::array<std::uint8_t, 16>& t) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data())));
}

__attribute__((target("avx2"))) bool utf8_avx2(const unsigned char* p, std::size_t n) {
    const __m256i first_high = table256(kFirstHigh), first_low = table256(kFirstLow),
                  second_high = table256(kSecondHigh), nibble = _mm256_set1_epi8(0x0F);
    __m256i prev = _mm256_setzero_si256(), error = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        // The bytes before each: the upper half of prev beside the lower half of in.
        const __m256i before = _mm256_permute2x128_si256(prev, in, 0x21);
        const __m256i prev1 = _mm256_alignr_epi8(in, before, 15);
        const __m256i pairs = _mm256_and_si256(
            _mm256_and_si256(_mm256_shuffle_epi8(
                                 first_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
                             _mm256_shuffle_epi8(first_low, _mm256_and_si256(prev1, nibble))),
            _mm256_shuffle_epi8(second_high, _mm256_and_si256(_mm256_srli_epi16(in, 4), nibble)));
        const __m256i third =
            _mm256_subs_epu8(_mm256_alignr_epi8(in, before, 14), _mm256_set1_epi8(0x60));
        const __m256i fourth =
            _mm256_subs_epu8(_mm256_alignr_epi8(in, before, 13), _mm256_set1_epi8(0x70));
        const __m256i must =
            _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(-0x80));
        error = _mm256_or_si256(error, _mm256_xor_si256(must, pairs));
        prev = in;
    }
    if (!_mm256_testz_si256(error, error)) return false;
    return utf8_rest(p, n, i);
}

// Blocks that hold no control character but TAB, LF and CR and no EF BF are passed over whole;
// the block where one stands, and the bytes too few for a block, go the plain way. The EF BF
// pair is looked for with the byte after each block loaded too, so it is never cut.
__attribute__((target("sse2"))) std::ptrdiff_t disallowed_sse2(const unsigned char* p,
                                                               std::size_t n, int& lead,
                                                               char32_t& found) {
    std::size_t i = 0;
    const std::ptrdiff_t at = carried_lead(p, n, lead, found, i);
    if (at < 0) return at;
    const __m128i below = _mm_set1_epi8(0x1F), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                  cr = _mm_set1_epi8('\r'), ef = _mm_set1_epi8(static_cast<char>(0xEF)),
                  bf = _mm_set1_epi8(static_cast<char>(0xBF));
    for (; i + 16 < n; i += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const __m128i control = _mm_andnot_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(in, tab), _mm_cmpeq_epi8(in, lf)),
                         _mm_cmpeq_epi8(in, cr)),
            _mm_cmpeq_epi8(_mm_min_epu8(in, below), in));
        const __m128i pair = _mm_and_si128(_mm_cmpeq_epi8(in, ef), _mm_cmpeq_epi8(next, bf));
        if (_mm_movemask_epi8(_mm_or_si128(control, pair)) != 0) break;
    }
    return disallowed_from(p, i, n, lead, found);
}

__attribute__((target("avx2"))) std::ptrdiff_t disallowed_avx2(const unsigned char* p,
                                                               std::size_t n, int& lead,
                                                               char32_t& found) {
    std::size_t i = 0;
    const std::ptrdiff_t at = carried_lead(p, n, lead, found, i);
    if (at < 0) return at;
    const __m256i below = _mm256_set1_epi8(0x1F), tab = _mm256_set1_epi8('\t'),
                  lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r'),
                  ef = _mm256_set1_epi8(static_cast<char>(0xEF)),
                  bf = _mm256_set1_epi8(static_cast<char>(0xBF));
    for (; i + 32 < n; i += 32) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
        const __m256i control = _mm256_andnot_si256(
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(in, tab), _mm256_cmpeq_epi8(in, lf)),
                            _mm256_cmpeq_epi8(in, cr)),
            _mm256_cmpeq_epi8(_mm256_min_epu8(in, below), in));
        const __m256i pair =
            _mm256_and_si256(_mm256_cmpeq_epi8(in, ef), _mm256_cmpeq_epi8(next, bf));
        if (!_mm256_testz_si256(_mm256_or_si256(control, pair), _mm256_or_si256(control, pair)))
            break;
    }
    return disallowed_from(p, i, n, lead, found);
}

// x, 128 bits on, folded into `next`.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The CRC folded 64 bytes at a time with carry-less multiplication (Gopal et al., "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ Instruction", Intel, 2009), for the
// bit-reflected polynomial of zip. Every processor that runs AVX2 has the instruction; zlib takes
// what is too short to fold and the bytes past the last 16.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t crc32_folded(std::uint32_t crc,
                                                                    const unsigned char* p,
                                                                    std::size_t n) {
    if (n < 128) return static_cast<std::uint32_t>(crc32_z(crc, p, n));
    const auto load = [](const unsigned char* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    // x^(512+64) and x^512 mod P, x^(128+64) and x^128 mod P, bit-reflected and shifted.
    const __m128i k512 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k128 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x1 = fold(x1, k512, load(p));
        x2 = fold(x2, k512, load(p + 16));
        x3 = fold(x3, k512, load(p + 32));
        x4 = fold(x4, k512, load(p + 48));
    }
    x1 = fold(x1, k128, x2);
    x1 = fold(x1, k128, x3);
    x1 = fold(x1, k128, x4);
    for (; n >= 16; p += 16, n -= 16) x1 = fold(x1, k128, load(p));
    // 128 bits to 64, then to 32 (x^64 mod P), then Barrett's reduction to the remainder.
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k128, x1, 0x01));
    const __m128i k64 = _mm_set_epi64x(0, 0x163cd6124);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                       _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k64, 0x00));
    const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    __m128i t =
        _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), barrett, 0x10), mask32);
    t = _mm_clmulepi64_si128(t, barrett, 0x00);
    const auto folded = static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
    return static_cast<std::uint32_t>(crc32_z(~folded, p, n));
}

#endif

std::uint32_t crc32_plain(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    return static_cast<std::uint32_t>(crc32_z(crc, p, n));
}

constexpr std::array kCrc32Versions = {
    sheet::Version<Crc32>{"plain", sheet::CpuLevel::Plain, crc32_plain},
#ifdef DATACHECK_X86_VECTORS
    sheet::Version<Crc32>{"PCLMUL", sheet::CpuLevel::Avx2, crc32_folded},
#endif
};

constexpr std::array kEndTagVersions = {
    sheet::Version<EndTagScan>{"plain", sheet::CpuLevel::Plain, end_tag_plain},
#ifdef DATACHECK_X86_VECTORS
    sheet::Version<EndTagScan>{"AVX2", sheet::CpuLevel::Avx2, end_tag_avx2},
#endif
};

constexpr std::array kUtf8Versions = {
    sheet::Version<Utf8Check>{"plain", sheet::CpuLevel::Plain, utf8_plain},
#ifdef DATACHECK_X86_VECTORS
    sheet::Version<Utf8Check>{"SSSE3", sheet::CpuLevel::Ssse3, utf8_ssse3},
    sheet::Version<Utf8Check>{"AVX2", sheet::CpuLevel::Avx2, utf8_avx2},
#endif
};

constexpr std::array kDisallowedVersions = {
    sheet::Version<DisallowedScan>{"plain", sheet::CpuLevel::Plain, disallowed_plain},
#ifdef DATACHECK_X86_VECTORS
    sheet::Version<DisallowedScan>{"SSE2", sheet::CpuLevel::Sse2, disallowed_sse2},
    sheet::Version<DisallowedScan>{"AVX2", sheet::CpuLevel::Avx2, disallowed_avx2},
#endif
};

}  // namespace

std::span<const sheet::Version<Utf8Check>> utf8_check_versions() {
    return kUtf8Versions;
}

std::span<const sheet::Version<Crc32>> crc32_versions() {
    return kCrc32Versions;
}

std::span<const sheet::Version<EndTagScan>> end_tag_scan_versions() {
    return kEndTagVersions;
}

std::span<const sheet::Version<DisallowedScan>> disallowed_scan_versions() {
    return kDisallowedVersions;
}

}  // namespace xlsx
