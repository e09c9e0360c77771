#pragma once

#include <cstdint>
#include <string_view>

namespace xls {

enum class CellKind : std::uint8_t { Empty, Text, Number, Boolean, Error };

// One cell as the workbook stores it. Dates are numbers with a date format, so they come as
// Number. `text` points into the buffer of the row reader that handed the cell over; it stays
// valid until that reader moves to the next row.
struct Cell {
    CellKind kind = CellKind::Empty;
    // Number: the value. Boolean: 1 or 0. Error: the stored code (#N/A is 42).
    double number = 0.0;
    std::string_view text;  // Text only, UTF-8

    static Cell make_text(std::string_view t) { return {CellKind::Text, 0.0, t}; }
    static Cell make_number(double v) { return {CellKind::Number, v, {}}; }
    static Cell make_boolean(bool b) { return {CellKind::Boolean, b ? 1.0 : 0.0, {}}; }
    static Cell make_error(int code) { return {CellKind::Error, static_cast<double>(code), {}}; }

    bool is_text() const { return kind == CellKind::Text; }
    // Boolean or error code as a whole number.
    int code() const { return static_cast<int>(number); }
};

}  // namespace xls
