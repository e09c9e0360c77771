#include "utf16.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#ifdef DATACHECK_X86_VECTORS
#include <immintrin.h>
#endif

namespace xls {
namespace {

inline std::uint16_t load_le(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// A code point in [U+0800, U+FFFF]; on little-endian machines as one four-byte store whose
// fourth byte the next character overwrites.
inline char* put3(char* p, std::uint32_t c) {
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint32_t v = 0x8080E0u | (c >> 12) | ((c >> 6 & 0x3F) << 8) | ((c & 0x3F) << 16);
        std::memcpy(p, &v, 4);
        return p + 3;
    } else {
        return put_code_point(p, c);
    }
}

inline bool is_high(std::uint16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
inline bool is_low(std::uint16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Pairs a high surrogate left from the piece before with the piece's first unit, or replaces
// it; gives the number of units used.
inline std::size_t take_pending(const std::uint8_t* units, std::size_t count, char*& p,
                                std::uint16_t& pending) {
    if (pending == 0 || count == 0) return 0;
    const std::uint16_t high = pending;
    pending = 0;
    const std::uint16_t u = load_le(units);
    if (!is_low(u)) {
        p = put_code_point(p, kReplacement);
        return 0;
    }
    p = put_code_point(p, 0x10000 + ((high - 0xD800u) << 10) + (u - 0xDC00u));
    return 1;
}

// One character the scalar way, from unit i on; moves i past the units it took.
inline char* decode_one(const std::uint8_t* units, std::size_t& i, std::size_t count, char* p,
                        std::uint16_t& pending) {
    const std::uint16_t u = load_le(units + 2 * i);
    ++i;
    if (u < 0x80) {
        *p++ = static_cast<char>(u);
    } else if (static_cast<std::uint16_t>(u - 0x800u) < 0xD000u) {
        p = put3(p, u);  // Chinese text: the hot path
    } else if (u < 0x800 || u >= 0xE000) {
        p = put_code_point(p, u);
    } else if (is_high(u) && i < count && is_low(load_le(units + 2 * i))) {
        p = put_code_point(p, 0x10000 + ((u - 0xD800u) << 10) + (load_le(units + 2 * i) - 0xDC00u));
        ++i;
    } else if (is_high(u) && i == count) {
        pending = u;
    } else {
        p = put_code_point(p, kReplacement);
    }
    return p;
}

char* decode_plain(const std::uint8_t* units, std::size_t count, char* p, std::uint16_t& pending) {
    std::size_t i = take_pending(units, count, p, pending);
    while (i < count) p = decode_one(units, i, count, p, pending);
    return p;
}

#ifdef DATACHECK_X86_VECTORS

// How the four-byte groups of four units (lead, middle, last byte, unused) shrink to their
// UTF-8 bytes, by which units are below U+0080 (low nibble of the index) and below U+0800
// (high nibble): a shuffle that keeps one, two or three bytes of each group, and the length.
struct Packing {
    alignas(16) std::int8_t shuffle[16];
    std::uint8_t length;
};

constexpr std::array<Packing, 256> make_packings() {
    std::array<Packing, 256> table{};
    for (unsigned index = 0; index < 256; ++index) {
        Packing& p = table[index];
        unsigned n = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const bool one = (index >> k) & 1;
            const bool two = (index >> (4 + k)) & 1;
            const unsigned first = one ? 2 : two ? 1 : 0;
            for (unsigned b = first; b < 3; ++b)
                p.shuffle[n++] = static_cast<std::int8_t>(4 * k + b);
        }
        p.length = static_cast<std::uint8_t>(n);
        for (unsigned b = n; b < 16; ++b) p.shuffle[b] = -1;
    }
    return table;
}

constexpr std::array<Packing, 256> kPackings = make_packings();

// Eight units at a time with SSSE3, as long as none is a surrogate: all below U+0080 become
// eight bytes, all in U+0800..U+D7FF (Chinese text) twenty-four, and a mix of one-, two- and
// three-byte characters goes through the packing table. A block holding a surrogate is left
// to the scalar loop. Gives the number of units done, a multiple of eight.
__attribute__((target("ssse3"))) std::size_t convert_blocks(const std::uint8_t* units,
                                                            std::size_t count, char*& out) {
    const __m128i ascii_mask = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i two_byte_mask = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i offset = _mm_set1_epi16(0x800);
    const __m128i sign = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i hot_limit = _mm_set1_epi16(static_cast<short>(0xD000 ^ 0x8000));
    const __m128i six_bits = _mm_set1_epi16(0x3F);
    const __m128i lead = _mm_set1_epi16(0xE0);
    const __m128i lead2 = _mm_set1_epi16(0xC0);
    const __m128i cont = _mm_set1_epi16(0x80);
    const __m128i zero = _mm_setzero_si128();
    // Output byte j of the first sixteen: character j / 3, byte j % 3 (lead, middle, last).
    const __m128i first_hm = _mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10);
    const __m128i first_lo =
        _mm_setr_epi8(-1, -1, 0, -1, -1, 2, -1, -1, 4, -1, -1, 6, -1, -1, 8, -1);
    const __m128i second_hm =
        _mm_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i second_lo =
        _mm_setr_epi8(-1, 10, -1, -1, 12, -1, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    std::size_t done = 0;
    char* p = out;
    while (done + 8 <= count) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * done));
        const __m128i one_byte = _mm_cmpeq_epi16(_mm_and_si128(v, ascii_mask), zero);
        if (_mm_movemask_epi8(one_byte) == 0xFFFF) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
            p += 8;
            done += 8;
            continue;
        }
        const __m128i hi = _mm_or_si128(_mm_srli_epi16(v, 12), lead);
        const __m128i mid3 = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), six_bits), cont);
        const __m128i lo3 = _mm_or_si128(_mm_and_si128(v, six_bits), cont);
        // Subtracting 0x800 and flipping the sign bit lets a signed compare test
        // 0x800 <= v < 0xD800 unsigned.
        if (_mm_movemask_epi8(_mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, offset), sign),
                                              hot_limit)) == 0xFFFF) {
            const __m128i hm = _mm_or_si128(hi, _mm_slli_epi16(mid3, 8));
            const __m128i a =
                _mm_or_si128(_mm_shuffle_epi8(hm, first_hm), _mm_shuffle_epi8(lo3, first_lo));
            const __m128i b =
                _mm_or_si128(_mm_shuffle_epi8(hm, second_hm), _mm_shuffle_epi8(lo3, second_lo));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), b);
            p += 24;
            done += 8;
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, two_byte_mask), surrogate)) != 0)
            break;
        // A mix: each unit as its group of lead, middle and last byte, then packed.
        const __m128i two_bytes = _mm_cmpeq_epi16(_mm_and_si128(v, two_byte_mask), zero);
        const __m128i lo =
            _mm_or_si128(_mm_and_si128(one_byte, v), _mm_andnot_si128(one_byte, lo3));
        const __m128i mid2 = _mm_or_si128(_mm_srli_epi16(v, 6), lead2);
        const __m128i mid =
            _mm_or_si128(_mm_and_si128(two_bytes, mid2), _mm_andnot_si128(two_bytes, mid3));
        const __m128i hm = _mm_or_si128(hi, _mm_slli_epi16(mid, 8));
        const __m128i groups_low = _mm_unpacklo_epi16(hm, lo);
        const __m128i groups_high = _mm_unpackhi_epi16(hm, lo);
        const unsigned ones =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(one_byte, one_byte))) & 0xFF;
        const unsigned twos =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(two_bytes, two_bytes))) & 0xFF;
        const Packing& first = kPackings[(ones & 0xF) | ((twos & 0xF) << 4)];
        const Packing& second = kPackings[(ones >> 4) | ((twos >> 4) << 4)];
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(p),
            _mm_shuffle_epi8(groups_low,
                             _mm_load_si128(reinterpret_cast<const __m128i*>(first.shuffle))));
        p += first.length;
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(p),
            _mm_shuffle_epi8(groups_high,
                             _mm_load_si128(reinterpret_cast<const __m128i*>(second.shuffle))));
        p += second.length;
        done += 8;
    }
    out = p;
    return done;
}

// Sixteen units at a time with AVX2, for as long as all of them are in U+0800..U+D7FF: the
// eight-unit packing of convert_blocks in each half of the register. Gives the number of units
// done, a multiple of sixteen; stores may run eight bytes past the text written.
__attribute__((target("avx2"))) std::size_t convert_hot_avx2(const std::uint8_t* units,
                                                             std::size_t count, char*& out) {
    const __m256i offset = _mm256_set1_epi16(0x800);
    const __m256i sign = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i hot_limit = _mm256_set1_epi16(static_cast<short>(0xD000 ^ 0x8000));
    const __m256i six_bits = _mm256_set1_epi16(0x3F);
    const __m256i lead = _mm256_set1_epi16(0xE0);
    const __m256i cont = _mm256_set1_epi16(0x80);
    const __m256i first_hm = _mm256_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10,
                                              0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10);
    const __m256i first_lo =
        _mm256_setr_epi8(-1, -1, 0, -1, -1, 2, -1, -1, 4, -1, -1, 6, -1, -1, 8, -1, -1, -1, 0, -1,
                         -1, 2, -1, -1, 4, -1, -1, 6, -1, -1, 8, -1);
    const __m256i second_hm =
        _mm256_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, 11, -1, 12,
                         13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i second_lo =
        _mm256_setr_epi8(-1, 10, -1, -1, 12, -1, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, -1,
                         -1, 12, -1, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    std::size_t done = 0;
    char* p = out;
    while (done + 16 <= count) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + 2 * done));
        const __m256i shifted = _mm256_xor_si256(_mm256_sub_epi16(v, offset), sign);
        if (static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(hot_limit, shifted))) !=
            0xFFFFFFFFu)
            break;
        const __m256i hi = _mm256_or_si256(_mm256_srli_epi16(v, 12), lead);
        const __m256i mid =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(v, 6), six_bits), cont);
        const __m256i lo = _mm256_or_si256(_mm256_and_si256(v, six_bits), cont);
        const __m256i hm = _mm256_or_si256(hi, _mm256_slli_epi16(mid, 8));
        const __m256i a =
            _mm256_or_si256(_mm256_shuffle_epi8(hm, first_hm), _mm256_shuffle_epi8(lo, first_lo));
        const __m256i b =
            _mm256_or_si256(_mm256_shuffle_epi8(hm, second_hm), _mm256_shuffle_epi8(lo, second_lo));
        auto* q = reinterpret_cast<__m128i*>(p);
        _mm_storeu_si128(q, _mm256_castsi256_si128(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm256_castsi256_si128(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 24), _mm256_extracti128_si256(a, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 40), _mm256_extracti128_si256(b, 1));
        p += 48;
        done += 16;
    }
    out = p;
    return done;
}

// Eight units at a time with SSSE3; with AVX2 (kWide), runs of Chinese text go sixteen units at
// a time, and each eight-unit block that breaks such a run goes the SSSE3 way before the wide
// loop resumes. After a block holding a surrogate, eight units go the scalar way.
template <bool kWide>
char* decode_blocks(const std::uint8_t* units, std::size_t count, char* p, std::uint16_t& pending) {
    std::size_t i = take_pending(units, count, p, pending);
    std::size_t next_block = i;
    while (i < count) {
        if (i >= next_block && count - i >= 8) {
            const bool wide = kWide && count - i >= 16;
            if (wide) i += convert_hot_avx2(units + 2 * i, count - i, p);
            const std::size_t limit = wide ? std::min<std::size_t>(count - i, 8) : count - i;
            const std::size_t done = convert_blocks(units + 2 * i, limit, p);
            i += done;
            // Stopped short: a surrogate, or too few units for a block.
            next_block = done < limit || limit < 8 ? i + 8 : i;
            if (i == count) break;
            if (next_block == i) continue;
        }
        p = decode_one(units, i, count, p, pending);
    }
    return p;
}

#endif

constexpr std::array kVersions = {
    sheet::Version<Utf16Decode>{"plain", sheet::CpuLevel::Plain, decode_plain},
#ifdef DATACHECK_X86_VECTORS
    sheet::Version<Utf16Decode>{"SSSE3", sheet::CpuLevel::Ssse3, decode_blocks<false>},
    sheet::Version<Utf16Decode>{"AVX2", sheet::CpuLevel::Avx2, decode_blocks<true>},
#endif
};

}  // namespace

std::span<const sheet::Version<Utf16Decode>> utf16_decode_versions() {
    return kVersions;
}

}  // namespace xls
