/*
 * Turns the raw characters of a worksheet into checked values: text with its escapes decoded,
 * numbers, row and column positions, and date serials. The sheet reader decodes escapes first,
 * then checks the UTF-8, then measures the length, because the length count relies on well-formed
 * bytes. The parsers answer an empty optional for input they refuse, and the sheet reader words
 * the error with the cell's name. No state is kept between calls; the decoder writes into a buffer
 * its caller owns.
 */
#include "text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace xlsx {

// Writes c in one to four bytes without checking it, so a caller must replace lone surrogates
// first, as decode_escapes does. U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Counts UTF-16 code units from the lead bytes alone, without decoding. The four bytes F0 9F 98 80
// count as 2: one for the start of a character and one more for the pair.
bool too_long_for_a_cell(std::string_view utf8) {
    // A code unit never takes less than one byte, so a short text needs no count.
    if (utf8.size() <= sheet::kMaxCellCharacters) return false;
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) ++units;  // a character starts here
        if (b >= 0xF0) ++units;           // beyond the BMP: a surrogate pair
    }
    return units > sheet::kMaxCellCharacters;
}

bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        // Eight ASCII bytes at a time: most of a workbook's markup-free text is not, but
        // numbers, IDs and Latin text are.
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            // A set high bit in any of the eight bytes means one is not ASCII. p stays put, and
            // the code below goes on one character at a time until the next eight can be tried.
            if (w & 0x8080808080808080ull) break;
            p += 8;
        }
        // The loop above may have used up the text exactly; reading *p would then run past the
        // end.
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // Three-byte sequences first: every CJK character is one.
        if ((c & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            const unsigned cp = (c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
            // Refuses a code point that fits in fewer bytes (E0 80 80 gives 0) and half of a
            // surrogate pair (ED A0 80 gives 0xD800).
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            p += 3;
            continue;
        }
        int n;
        char32_t cp;
        // C0 and C1 are left out because they could only begin an overlong form of an ASCII
        // character, so two-byte sequences need no minimum check below.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its n followers must all be there before p[i] is read; a sequence cut
        // off by the end of the text is refused here.
        if (end - p <= n) return false;
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (p[i] & 0x3F);
        }
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        p += n + 1;
    }
    return true;
}

namespace {

// The code unit of "_xHHHH_" at s[i], or -1.
int escape_at(std::string_view s, std::size_t i) {
    // The length test comes first and also covers i at the end of s, where decode_escapes may look
    // for a second surrogate.
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
    int v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const char d = s[k];
        // Setting bit 0x20 lowers a letter, so both cases are read: 'F' becomes 'f', which gives
        // 15.
        const int h = d >= '0' && d <= '9'                     ? d - '0'
                      : (d | 0x20) >= 'a' && (d | 0x20) <= 'f' ? (d | 0x20) - 'a' + 10
                                                               : -1;
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

}  // namespace

// Output is not scanned again, so an escaped underscore protects what follows: "_x005F_x000D_"
// gives the literal text "_x000D_". s must not view out, which is cleared first.
void decode_escapes(std::string_view s, std::string& out) {
    out.clear();
    // Seven bytes of escape give at most three of UTF-8, and a pair's fourteen give four, so the
    // output never outgrows this.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const int unit = s[i] == '_' ? escape_at(s, i) : -1;
        if (unit < 0) {
            out += s[i++];
            continue;
        }
        i += 7;
        char32_t cp = static_cast<char32_t>(unit);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = escape_at(s, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
                i += 7;
            } else {
                // i is not moved on, so an escape that follows is decoded in its own right on the
                // next turn.
                cp = 0xFFFD;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            cp = 0xFFFD;
        }
        append_utf8(out, cp);
    }
}

namespace {

// Whether a decimal number that is out of the range of a double is so because it is too large
// (rather than too close to zero): where its first digit that is not 0 stands, from the decimal
// point, with the exponent added.
bool too_large(std::string_view s) {
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    const std::size_t e = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = s.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        // Beyond 18 digits the exponent's size alone decides.
        if (digits.size() > 18) return !negative;
        std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        if (negative) exponent = -exponent;
    }
    // Without a point, find gives npos and the point counts as standing after the last digit.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos) return false;
    // The power of ten of the first digit that is not 0: 2 for "123.4", -3 for "0.001".
    const long long place = first < point ? static_cast<long long>(point - first) - 1
                                          : -static_cast<long long>(first - point);
    // The number is already known to be out of range, so the sign of its magnitude is enough.
    return place + exponent > 0;
}

}  // namespace

std::optional<double> parse_number(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars moves end past a number even when it is out of range, so "1e999x" is refused here
    // while "1e999" goes on to the range handling.
    if (s.empty() || end != s.data() + s.size()) return std::nullopt;
    // Past the largest double Excel shows the largest, with its sign; too close to 0, it shows
    // 0.
    if (ec == std::errc::result_out_of_range)
        return too_large(s)
                   ? std::copysign(std::numeric_limits<double>::max(), s[0] == '-' ? -1 : 1)
                   : 0.0;
    if (ec != std::errc()) return std::nullopt;
    return v;
}

// Reads the letters as base-26 digits with A as 1, then returns a zero-based column: "XFD1" gives
// 24 * 676 + 6 * 26 + 4 = 16,384, so 16,383. Four letters are enough to pass the limit, so the
// loop needs to read no more.
std::optional<std::size_t> parse_column(std::string_view ref) {
    std::size_t col = 0, i = 0;
    for (; i < ref.size() && i < 4; ++i) {
        const char c = static_cast<char>(ref[i] & ~0x20);
        if (c < 'A' || c > 'Z') break;
        col = col * 26 + static_cast<std::size_t>(c - 'A' + 1);
    }
    if (i == 0 || col > 16384) return std::nullopt;
    if (i < ref.size() && !parse_row_number(ref.substr(i))) return std::nullopt;
    // Letters without a row number are not a cell reference.
    if (i == ref.size()) return std::nullopt;
    return col - 1;
}

std::optional<std::size_t> parse_row_number(std::string_view s) {
    // Seven digits hold the largest row and keep v from overflowing; leading zeros count towards
    // them.
    if (s.empty() || s.size() > 7) return std::nullopt;
    std::size_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::size_t>(c - '0');
    }
    if (v == 0 || v > 1048576) return std::nullopt;
    return v;
}

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian), after H. Hinnant.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that a leap day falls at the end of its year.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: the month term is 0 for March and 11 for February, and the unsigned sum
    // wraps to the right value.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Takes exactly n digits off the front of s. On failure s is unchanged, but out may have been
// written.
bool take_digits(std::string_view& s, std::size_t n, unsigned& out) {
    if (s.size() < n) return false;
    out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + static_cast<unsigned>(s[i] - '0');
    }
    s.remove_prefix(n);
    return true;
}

bool take(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

// "hh:mm[:ss[.fff]]" as a fraction of a day; a zone suffix (Z, +hh:mm) is ignored, as Excel
// keeps local times.
std::optional<double> day_fraction(std::string_view s) {
    unsigned h, m, sec = 0;
    if (!take_digits(s, 2, h) || !take(s, ':') || !take_digits(s, 2, m)) return std::nullopt;
    double frac = 0;
    if (take(s, ':')) {
        if (!take_digits(s, 2, sec)) return std::nullopt;
        if (take(s, '.')) {
            double scale = 0.1;
            std::size_t n = 0;
            while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
                frac += (s[n] - '0') * scale;
                scale /= 10;
                ++n;
            }
            if (n == 0) return std::nullopt;
            s.remove_prefix(n);
        }
    }
    if (!s.empty() && s != "Z" && !(s.size() == 6 && (s[0] == '+' || s[0] == '-') && s[3] == ':'))
        return std::nullopt;
    // Hour 24 and second 60 pass, so the result can reach 1: "24:00" gives 1.0, which carries a
    // date into the next day.
    if (h > 24 || m > 59 || sec > 60) return std::nullopt;
    return (h * 3600.0 + m * 60.0 + sec + frac) / 86400.0;
}

}  // namespace

std::optional<double> iso_date_serial(std::string_view s, bool date1904) {
    // A colon in third place marks a time without a date: "12:30" gives 45,000 / 86,400, about
    // 0.52.
    if (s.size() >= 3 && s[2] == ':') return day_fraction(s);
    unsigned y, m, d;
    if (!take_digits(s, 4, y) || !take(s, '-') || !take_digits(s, 2, m) || !take(s, '-') ||
        !take_digits(s, 2, d))
        return std::nullopt;
    static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 || (y == 1900 && !date1904);
    // The month is checked before it indexes kDays, so the order of these tests matters.
    if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] || (m == 2 && d == 29 && !leap))
        return std::nullopt;
    double frac = 0;
    if (!s.empty()) {
        if (!take(s, 'T')) return std::nullopt;
        const auto f = day_fraction(s);
        if (!f) return std::nullopt;
        frac = *f;
    }
    const std::int64_t days = days_from_civil(y, m, d);
    std::int64_t serial;
    if (date1904) {
        serial = days - days_from_civil(1904, 1, 1);
    } else {
        // Excel counts 1900-01-01 as 1 and keeps a 29 February 1900 that never was, so from
        // March 1900 on its numbers are days since 1899-12-30.
        serial = days - days_from_civil(1899, 12, 30);
        // 1900-01-01 is two days after 1899-12-30 and becomes 1; 1900-03-01 stays 61.
        if (days < days_from_civil(1900, 3, 1)) serial -= 1;
        // days_from_civil gives this day the same number as 1 March, so its serial is set by hand.
        if (y == 1900 && m == 2 && d == 29) serial = 60;
    }
    return static_cast<double>(serial) + frac;
}

}  // namespace xlsx
