/*
 * Turns text that may hold arbitrary bytes into printable UTF-8. The text is walked from the
 * front, and the decoder's answer for each position decides whether bytes are copied, escaped as a
 * code point or escaped singly.
 */
#include "sheet/format_error.h"

#include <cstdint>
#include <cstdio>

namespace sheet {

namespace {

// The length of the well-formed UTF-8 sequence at s[i] (no overlong form, surrogate or code
// point past U+10FFFF), 0 when there is none, and its code point.
std::size_t sequence_at(std::string_view s, std::size_t i, char32_t& c) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    std::size_t n;
    char32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, min = 0x80, c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, min = 0x800, c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, min = 0x10000, c = lead & 0x07u;
    } else {
        return 0;
    }
    // Checked before any following byte is looked at, so a sequence cut off by the end of the text
    // is never indexed past it.
    if (s.size() - i < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        c = c << 6 | (byte(k) & 0x3Fu);
    }
    // E0 80 80 decodes to 0, below the 0x800 a three-byte form must reach, so it is turned down
    // here.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escape[8];
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t n = sequence_at(text, i, c);
        if (n == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += escape;
            // Moves on by one byte only, so C3 41 becomes \xC3 followed by the intact letter A.
            ++i;
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
            out += escape;
            i += n;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace sheet
