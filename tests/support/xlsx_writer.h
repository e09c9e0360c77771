#pragma once

// A test states a zipped XML workbook in code and gets the bytes of an .xlsx file. The rows of
// a sheet are the XML inside <sheetData>, so that a test shows exactly the markup it feeds the
// reader:
//
//   XlsxBook book{.sheets = {{.name = "Sheet1", .rows = R"(<row r="1"><c
//   r="A1"><v>1</v></c></row>)"}}}; std::vector<std::uint8_t> file = write_xlsx(book);
//
// write_xlsx_table turns the table of the .xls writer into the same workbook as .xlsx, text
// cells in the shared string table as spreadsheet programs write them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/xls_writer.h"

namespace testsupport {

struct ZipMember {
    std::string name;
    std::string data;
    bool deflate = true;
    // Written into both headers instead of the real uncompressed size, to tell a reader
    // something false.
    std::optional<std::uint64_t> stated_size{};
};

std::vector<std::uint8_t> write_zip(const std::vector<ZipMember>& members);

enum class XlsxSheetKind : std::uint8_t { Worksheet, Chart, Dialog };

struct XlsxSheet {
    std::string name{};  // UTF-8, written escaped
    std::string rows{};  // the XML inside <sheetData>
    XlsxSheetKind kind = XlsxSheetKind::Worksheet;
};

struct XlsxBook {
    std::vector<XlsxSheet> sheets{};
    // Each the XML inside one <si>, such as "<t>abc</t>"; no shared strings part when empty.
    std::vector<std::string> shared_strings{};
    bool strict = false;            // ISO Strict namespaces and relationship types
    bool absolute_targets = false;  // relationship targets from the package root ("/xl/...")
    bool date1904 = false;
    bool deflate = true;  // false: every part stored
};

// The parts of the workbook in archive order, for tests that change, drop or add one.
std::vector<ZipMember> xlsx_parts(const XlsxBook& book);
std::vector<std::uint8_t> write_xlsx(const XlsxBook& book);
struct XlsxTableOptions {
    bool deflate = true;
    // As LibreOffice writes: a rich-text run in the shared strings at every change between
    // ASCII and other characters (Calc's Western and Asian fonts), and its row and cell
    // attributes. Makes the XML as large as Calc's.
    bool libreoffice_shape = false;
    // When above the first sheet's row count: the sheet's rows after the first repeated until
    // it has this many (a 1,048,576-row sheet from a table of 65,536).
    std::size_t repeat_to_rows = 0;
};

// The same workbook as the .xls writer's table: text in shared strings (t="s"), numbers,
// booleans and errors as values, blanks as formatted empty cells, formulas with their results.
std::vector<std::uint8_t> write_xlsx_table(const WorkbookSpec& book, XlsxTableOptions options = {});

// Text with &, <, > and " written as references.
std::string xml_escaped(std::string_view text);
// The name of cell (row, column), both 0-based: cell_ref(0, 27) is "AB1".
std::string cell_ref(std::size_t row, std::size_t column);

}  // namespace testsupport
