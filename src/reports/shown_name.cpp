/*
 * Turns a path into UTF-8 text that stays on one line, by writing troublesome bytes as "%" and two
 * hex digits. Both public functions share one escaping loop and differ in whether "%" itself is
 * escaped too.
 */
#include "reports/shown_name.h"

#include <algorithm>
#include <cstdint>

#include <unicode/utf8.h>

#include "reports/report_file.h"

namespace reports {
namespace {

// Control characters (tab, CR and LF among them), DEL, the C1 range and Unicode's line and
// paragraph separators.
bool breaks_text(UChar32 c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// With percent_too, every "%" in the output starts an escape, so the name can be recovered
// exactly: "5%" becomes "5%25". Without it, a name holding the text "%0A" looks the same as one
// holding a line feed.
std::string escaped(std::string_view name, bool percent_too) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    std::size_t at = 0;
    while (at < name.size()) {
        // One character at a time, from at most its four bytes.
        const auto window = static_cast<std::int32_t>(std::min<std::size_t>(4, name.size() - at));
        std::int32_t length = 0;
        UChar32 c = 0;
        // Ill-formed bytes give a negative c, yet length still advances, so the loop always ends.
        U8_NEXT(bytes + at, length, window, c);
        const std::size_t end = at + static_cast<std::size_t>(length);
        if (c >= 0 && !breaks_text(c) && !(percent_too && c == '%')) {
            out.append(name.substr(at, end - at));
        } else {
            // Each byte of the character is escaped, not its code point: U+2028 becomes
            // "%E2%80%A8".
            for (; at < end; ++at) {
                out += '%';
                out += kHex[bytes[at] >> 4];
                out += kHex[bytes[at] & 0xF];
            }
        }
        at = end;
    }
    return out;
}

}  // namespace

std::string shown_name(const std::filesystem::path& name) {
    return escaped(utf8(name), false);
}

std::string escaped_name(const std::filesystem::path& name) {
    return escaped(utf8(name), true);
}

}  // namespace reports
