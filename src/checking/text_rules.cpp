#include "checking/text_rules.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace checking {
namespace {

// Lays out the shortest round-trip digits: positionally for magnitudes in [1e-4, 1e16), with
// ".0" on whole numbers; otherwise as mantissa, "e", sign and at least two exponent digits.
void append_number(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (value == 0.0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // Scientific form gives the same shortest digits as any other, with the exponent apart.
    char buf[64];
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc{}) return;  // cannot happen with 64 bytes
    const char* p = buf;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[32];
    std::size_t n = 0;
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.') digits[n++] = *p;
    }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);

    const std::string_view d(digits, n);
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            if (n <= whole) {
                out += d;
                out.append(whole - n, '0');
                out += ".0";
            } else {
                out += d.substr(0, whole);
                out += '.';
                out += d.substr(whole);
            }
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += d;
        }
        return;
    }
    out += d[0];
    if (n > 1) {
        out += '.';
        out += d.substr(1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    char exp_buf[8];
    const auto exp_end = std::to_chars(exp_buf, exp_buf + sizeof exp_buf, magnitude).ptr;
    out.append(exp_buf, exp_end);
}

void append_hex_escape(std::string& out, char kind, std::uint32_t value, int width) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '\\';
    out += kind;
    for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

bool is_printable(UChar32 c) {
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return false;
        case U_SPACE_SEPARATOR:
            return c == 0x20;
        default:
            return true;
    }
}

void append_escaped_code_point(std::string& out, UChar32 c) {
    const auto u = static_cast<std::uint32_t>(c);
    if (u < 0x100) {
        append_hex_escape(out, 'x', u, 2);
    } else if (u < 0x10000) {
        append_hex_escape(out, 'u', u, 4);
    } else {
        append_hex_escape(out, 'U', u, 8);
    }
}

// A surrogate code point stored in UTF-8 form (ED A0..BF 80..BF) is not well-formed UTF-8,
// but it is what a lone surrogate of a UTF-16 cell text turns into; show it as one.
bool surrogate_at(std::string_view s, std::size_t i, UChar32& c) {
    if (s.size() - i < 3) return false;
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    const auto b1 = static_cast<std::uint8_t>(s[i + 1]);
    const auto b2 = static_cast<std::uint8_t>(s[i + 2]);
    if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || b2 < 0x80 || b2 > 0xBF) return false;
    c = static_cast<UChar32>(0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
    return true;
}

void append_item(std::string& out, std::string_view item) {
    const bool has_single = item.find('\'') != std::string_view::npos;
    const bool has_double = item.find('"') != std::string_view::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    out += quote;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(item.data());
    const std::size_t length = item.size();
    std::size_t i = 0;
    while (i < length) {
        const auto b = bytes[i];
        if (b >= 0x20 && b < 0x7F) {  // printable ASCII, the common case
            if (b == '\\' || b == static_cast<std::uint8_t>(quote)) out += '\\';
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        if (b == '\t' || b == '\n' || b == '\r') {
            out += '\\';
            out += b == '\t' ? 't' : b == '\n' ? 'n' : 'r';
            ++i;
            continue;
        }
        const std::size_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            if (surrogate_at(item, start, c)) {
                i = start + 3;
            } else {
                c = 0xFFFD;  // a stray byte: show the replacement character
            }
        }
        if (c == 0xFFFD) {
            out += "\xEF\xBF\xBD";
        } else if (is_printable(c)) {
            out.append(item.substr(start, i - start));
        } else {
            append_escaped_code_point(out, c);
        }
    }
    out += quote;
}

}  // namespace

void append_cell_text(std::string& out, const sheet::Cell& cell) {
    switch (cell.kind) {
        case sheet::CellKind::Text:
            out += cell.text;
            break;
        case sheet::CellKind::Number:
            append_number(out, cell.number);
            break;
        case sheet::CellKind::Boolean:
        case sheet::CellKind::Error: {
            char buf[16];
            out.append(buf, std::to_chars(buf, buf + sizeof buf, cell.code()).ptr);
            break;
        }
        case sheet::CellKind::Empty:
            break;
    }
}

std::string cell_text(const sheet::Cell& cell) {
    std::string out;
    append_cell_text(out, cell);
    return out;
}

namespace {

template <class Items>
void append_items(std::string& out, const Items& items) {
    out += '[';
    bool first = true;
    for (std::string_view item : items) {
        if (!first) out += ", ";
        first = false;
        append_item(out, item);
    }
    out += ']';
}

}  // namespace

void append_list_text(std::string& out, std::span<const std::string_view> items) {
    append_items(out, items);
}

void append_list_text(std::string& out, const Pieces& items) {
    append_items(out, items);
}

void append_list_item(std::string& out, std::string_view item) {
    append_item(out, item);
}

std::string list_text(std::span<const std::string_view> items) {
    std::string out;
    append_list_text(out, items);
    return out;
}

std::string list_text(const std::vector<std::string>& items) {
    std::vector<std::string_view> views(items.begin(), items.end());
    return list_text(views);
}

}  // namespace checking
