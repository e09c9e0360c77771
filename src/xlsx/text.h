#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sheet/cell.h"

namespace xlsx {

void append_utf8(std::string& out, char32_t cp);

// Whether `s` is well-formed UTF-8 (no surrogates, no overlong forms).
bool valid_utf8(std::string_view s);

// Decodes the _xHHHH_ escapes with which workbooks write characters XML cannot carry (control
// characters) into `out`, left to right, so "_x005F_x000D_" stays the literal "_x000D_". A
// surrogate pair written as two escapes becomes one character; a lone surrogate becomes U+FFFD.
void decode_escapes(std::string_view s, std::string& out);
inline bool has_escapes(std::string_view s) {
    return s.find("_x") != std::string_view::npos;
}

// A cell's text before its escapes are decoded passes the bound of one cell
// (sheet::kMaxCellCharacters) once it is longer than this, however it decodes: no form of one
// UTF-16 code unit takes more than the seven bytes of an _xHHHH_ escape. Reading stops there.
inline constexpr std::size_t kMaxCellRawBytes = 7 * sheet::kMaxCellCharacters;
// Whether decoded text is longer than one cell holds, in UTF-16 code units as Excel counts.
bool too_long_for_a_cell(std::string_view utf8);

// A number as a cell's <v> holds it, correctly rounded; surrounding white space allowed. One
// past the range of a double reads as the largest double with its sign, as Excel shows it, and
// one too close to zero as 0.
std::optional<double> parse_number(std::string_view s);

// The 0-based column of a cell reference ("B7" gives 1, "XFD1" 16383); nullopt when `ref` is
// not letters followed by digits or its column passes XFD.
std::optional<std::size_t> parse_column(std::string_view ref);

// The 1-based row of a <row r="..."> attribute; nullopt when not a whole number from 1 to
// 1,048,576.
std::optional<std::size_t> parse_row_number(std::string_view s);

// The day number Excel stores for an ISO 8601 date or date-time ("2020-01-01",
// "2020-01-01T12:00:00", "12:00:00"), in the 1900 date system (with Excel's 29 February 1900)
// or the 1904 one; nullopt when the text is not such a date.
std::optional<double> iso_date_serial(std::string_view s, bool date1904);

}  // namespace xlsx
