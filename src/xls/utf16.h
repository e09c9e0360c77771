#pragma once

// UTF-16LE to UTF-8, as the .xls reader decodes every text of a BIFF8 workbook: a plain version
// and vector versions behind one interface (see sheet/cpu.h).

#include <cstddef>
#include <cstdint>
#include <span>

#include "sheet/cpu.h"

namespace xls {

// What a lone surrogate becomes.
inline constexpr std::uint32_t kReplacement = 0xFFFD;

// Writes code point c as UTF-8 at p; gives the end of what was written.
inline char* put_code_point(char* p, std::uint32_t c) {
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (c >> 18));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return p;
}

// The room a decoder needs for `count` units. Three bytes per unit covers every case: a pair is
// two units for four bytes, and a waiting high surrogate may add one U+FFFD. The slack lets the
// decoders store whole words past the end of what they write.
constexpr std::size_t utf16_decode_room(std::size_t count) {
    return count * 3 + 32;
}

// Decodes `count` UTF-16LE units at `units` into `out`, which has utf16_decode_room(count)
// bytes, and gives the end of what it wrote. A string may come in pieces (a CONTINUE record may
// split a surrogate pair), so a high surrogate that ends a piece waits in `pending` (0: none)
// for the next piece to start with its low half; unpaired, it becomes U+FFFD, as does any lone
// low surrogate.
using Utf16Decode = char*(const std::uint8_t* units, std::size_t count, char* out,
                          std::uint16_t& pending);

// Every version built into this program, plain first; not every one may run on this processor
// (see sheet::runnable).
std::span<const sheet::Version<Utf16Decode>> utf16_decode_versions();

// By the fastest version this processor runs: picked once, then one indirect call a piece.
inline char* decode_utf16le(const std::uint8_t* units, std::size_t count, char* out,
                            std::uint16_t& pending) {
    static Utf16Decode* const decode = sheet::fastest(utf16_decode_versions());
    return decode(units, count, out, pending);
}

}  // namespace xls
