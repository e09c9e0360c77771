#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sheet {

enum class CellKind : std::uint8_t { Empty, Text, Number, Boolean, Error };

// The spreadsheet's error values by the codes the binary format stores. Cells of either format
// keep these codes, since the reports print them.
enum class ErrorCode : std::uint8_t {
    Null = 0,          // #NULL!
    Div0 = 7,          // #DIV/0!
    Value = 15,        // #VALUE!
    Ref = 23,          // #REF!
    Name = 29,         // #NAME?
    Num = 36,          // #NUM!
    NA = 42,           // #N/A
    GettingData = 43,  // #GETTING_DATA
};

struct ErrorValue {
    std::string_view text;
    ErrorCode code;
};
inline constexpr ErrorValue kErrorValues[] = {
    {"#NULL!", ErrorCode::Null},   {"#DIV/0!", ErrorCode::Div0},
    {"#VALUE!", ErrorCode::Value}, {"#REF!", ErrorCode::Ref},
    {"#NAME?", ErrorCode::Name},   {"#NUM!", ErrorCode::Num},
    {"#N/A", ErrorCode::NA},       {"#GETTING_DATA", ErrorCode::GettingData},
};

// The code of an error value as a spreadsheet writes it ("#N/A"); nothing for another text.
constexpr std::optional<ErrorCode> error_code_of(std::string_view text) {
    for (const ErrorValue& e : kErrorValues)
        if (e.text == text) return e.code;
    return std::nullopt;
}

// The most text one cell holds, in UTF-16 code units as Excel counts its 32,767: twice that, and
// the most a .xls string can hold (its length field has 16 bits), so both formats keep the same
// cells. Every text Excel or another program keeps in a cell fits; a longer one is refused as too
// large, naming the cell, rather than be held and echoed in every finding that shows it.
inline constexpr std::size_t kMaxCellCharacters = 65535;

// One cell as the workbook stores it. Dates are numbers with a date format, so they come as
// Number. `text` points into the buffer of the row reader that handed the cell over; it stays
// valid until that reader moves to the next row.
struct Cell {
    static constexpr std::uint32_t kNotShared = UINT32_MAX;

    CellKind kind = CellKind::Empty;
    // A text from the workbook's shared-string table: its index there, the same for every cell
    // that shows it, so that whoever keeps the text can keep it once. kNotShared otherwise.
    std::uint32_t shared = kNotShared;
    // Number: the value. Boolean: 1 or 0. Error: the stored code (an ErrorCode, or whatever
    // other code a binary workbook holds).
    double number = 0.0;
    std::string_view text;  // Text only, UTF-8

    static Cell make_text(std::string_view t) { return {CellKind::Text, kNotShared, 0.0, t}; }
    static Cell make_shared_text(std::string_view t, std::uint32_t index) {
        return {CellKind::Text, index, 0.0, t};
    }
    static Cell make_number(double v) { return {CellKind::Number, kNotShared, v, {}}; }
    static Cell make_boolean(bool b) { return {CellKind::Boolean, kNotShared, b ? 1.0 : 0.0, {}}; }
    static Cell make_error(int code) {
        return {CellKind::Error, kNotShared, static_cast<double>(code), {}};
    }
    static Cell make_error(ErrorCode code) { return make_error(static_cast<int>(code)); }

    bool is_text() const { return kind == CellKind::Text; }
    // Boolean or error code as a whole number.
    int code() const { return static_cast<int>(number); }
};

}  // namespace sheet
