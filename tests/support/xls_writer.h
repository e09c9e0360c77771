#pragma once

// A test states its workbook as a table in code and gets the bytes of a legacy .xls file:
//
//   WorkbookSpec book{.sheets = {{.name = "Sheet1", .rows = {{"ID", "Text"}, {1, "abc"}}}}};
//   std::vector<std::uint8_t> file = write_workbook(book);

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/biff_records.h"
#include "support/compound_file_writer.h"
#include "support/xls_encryption.h"

namespace testsupport {

// Error codes as BOOLERR and formula results store them.
inline constexpr std::uint8_t kErrNull = 0x00;
inline constexpr std::uint8_t kErrDiv0 = 0x07;
inline constexpr std::uint8_t kErrValue = 0x0F;
inline constexpr std::uint8_t kErrRef = 0x17;
inline constexpr std::uint8_t kErrName = 0x1D;
inline constexpr std::uint8_t kErrNum = 0x24;
inline constexpr std::uint8_t kErrNA = 0x2A;

// One cell of the table. Plain values convert implicitly: "text", u8"文字", 42, 1.5, true.
struct CellSpec {
    enum class Kind : std::uint8_t { Absent, Blank, Text, Number, Boolean, Error, Formula };
    // The cached result a formula cell carries.
    enum class Result : std::uint8_t { Number, Text, Boolean, Error, EmptyText };

    Kind kind = Kind::Absent;  // Absent writes no record at all
    Result result = Result::Number;
    std::string text{};  // UTF-8; Text, or a formula's Text result
    double number = 0.0;
    bool boolean = false;
    std::uint8_t error = 0;

    CellSpec() = default;
    CellSpec(const char* t) : kind(Kind::Text), text(t) {}
    CellSpec(std::string t) : kind(Kind::Text), text(std::move(t)) {}
    CellSpec(std::string_view t) : kind(Kind::Text), text(t) {}
    CellSpec(const char8_t* t) : kind(Kind::Text), text(reinterpret_cast<const char*>(t)) {}
    CellSpec(bool b) : kind(Kind::Boolean), boolean(b) {}
    template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
        CellSpec(T v)
        : kind(Kind::Number), number(static_cast<double>(v)) {}

    static CellSpec make_absent() { return {}; }
    static CellSpec make_blank();
    static CellSpec make_text(std::string_view utf8) { return CellSpec(utf8); }
    static CellSpec make_number(double v) { return CellSpec(v); }
    static CellSpec make_boolean(bool b) { return CellSpec(b); }
    static CellSpec make_error(std::uint8_t code);
    static CellSpec make_formula_number(double v);
    static CellSpec make_formula_text(std::string_view utf8);  // STRING record follows
    static CellSpec make_formula_boolean(bool b);
    static CellSpec make_formula_error(std::uint8_t code);
    static CellSpec make_formula_empty_text();
};

enum class SheetKind : std::uint8_t { Worksheet, Chart, Macro, VBModule };

// How text cells are stored. Auto: LABELSST into the shared string table in BIFF8, LABEL in
// BIFF5. Label: LABEL. RString: RSTRING with formatting runs.
enum class TextRecord : std::uint8_t { Auto, Label, RString };

// How numbers are stored. Auto: RK when exact, MULRK for two or more adjacent RK cells, else
// NUMBER. Number: always NUMBER. RK: a single RK record when exact, else NUMBER.
enum class NumberRecord : std::uint8_t { Auto, Number, RK };

// The DIMENSIONS record's extent: first used row and column, and one past the last.
struct Dimensions {
    std::uint32_t first_row = 0;
    std::uint32_t end_row = 0;
    std::uint16_t first_column = 0;
    std::uint16_t end_column = 0;
};

struct SheetSpec {
    std::string name{};  // UTF-8
    SheetKind kind = SheetKind::Worksheet;
    bool hidden = false;
    bool very_hidden = false;  // wins over hidden
    // rows[r][c] is the cell at row r, column c. Chart and VB module sheets write no cells.
    std::vector<std::vector<CellSpec>> rows{};
    // Written instead of the real extent, to tell a reader something false.
    std::optional<Dimensions> dimensions_override{};
    bool row_records = true;  // ROW records ahead of each block of 32 rows
    // When above the number of rows: the rows after the first repeated until the sheet has this
    // many, so that a test of a long sheet does not hold every row (write_xlsx_table too).
    std::size_t repeat_to_rows = 0;
};

// How many rows the sheet has, its repeated rows included, and row r of them.
std::size_t row_count(const SheetSpec& sheet);
const std::vector<CellSpec>& row_at(const SheetSpec& sheet, std::size_t r);

struct WorkbookSpec {
    int biff = 8;                // 8, or 5 (BIFF5/BIFF7: byte strings, no shared string table)
    std::uint16_t codepage = 0;  // CODEPAGE record; 0: 1200 for BIFF8, 936 for BIFF5
    std::vector<SheetSpec> sheets{};
    // Longest record data before SST and STRING continue in CONTINUE records; at least 20.
    // BIFF5 never exceeds 2080.
    std::size_t max_record_data = 8224;
    TextRecord text = TextRecord::Auto;
    NumberRecord number = NumberRecord::Auto;
    // Formatting runs added to every shared string (and to RSTRING cells), 0 for none.
    int rich_text_runs = 0;
    // An East Asian phonetic block added to every shared string.
    bool phonetic = false;
    bool filepass = false;  // FILEPASS after the globals' BOF: the workbook claims encryption
    // Or encrypted for real: FILEPASS after the BOF and the records after it ciphered.
    XlsEncryptionOptions encryption{};
    bool shuffle_directory = false;  // also adds a stream "Dummy" ahead of the workbook
    int cfb_version = 3;
    std::string stream_name{};  // "" means "Workbook" for BIFF8, "Book" for BIFF5
};

// The whole .xls file.
std::vector<std::uint8_t> write_workbook(const WorkbookSpec& book);
// Only the BIFF stream, for tests that damage it and wrap it with write_compound_file.
std::vector<std::uint8_t> write_workbook_stream(const WorkbookSpec& book);
// The stream name write_workbook uses for `book`.
std::string workbook_stream_name(const WorkbookSpec& book);

}  // namespace testsupport
