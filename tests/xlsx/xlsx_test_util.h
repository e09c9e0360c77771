#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/show_cell.h"
#include "support/xlsx_writer.h"
#include "xlsx/workbook.h"

namespace xlsxtest {

using testsupport::show;

using Grid = std::vector<std::vector<std::string>>;

// Every row of a sheet as the reader hands them out; a failure ends the grid with a row
// {"error: <message>"} so that it shows in the comparison.
inline Grid read_grid(const sheet::Book& book, std::size_t sheet = 0) {
    auto rows = book.rows(sheet);
    if (!rows) return {{"error: " + rows.error().message}};
    Grid g;
    std::size_t expected_index = 0;
    while (const sheet::Row* row = (*rows)->next()) {
        if (row->index != expected_index++) return {{"row index skipped"}};
        std::vector<std::string> cells;
        for (const sheet::Cell& c : row->cells) cells.push_back(show(c));
        g.push_back(cells);
    }
    if ((*rows)->error()) g.push_back({"error: " + (*rows)->error()->message});
    return g;
}

inline Grid read_bytes(const std::vector<std::uint8_t>& bytes, std::size_t sheet = 0) {
    auto wb = xlsx::XlsxWorkbook::from_bytes(bytes);
    if (!wb) return {{"open error: " + wb.error().message}};
    return read_grid(**wb, sheet);
}

// The first sheet of a one-sheet workbook with these rows and shared strings.
inline Grid read_rows(std::string rows, std::vector<std::string> shared = {}) {
    testsupport::XlsxBook book{.sheets = {{.name = "Sheet1", .rows = std::move(rows)}},
                               .shared_strings = std::move(shared)};
    return read_bytes(testsupport::write_xlsx(book));
}

// Why a workbook could not be opened, or "opened" when it could.
inline std::string open_error(const std::vector<std::uint8_t>& bytes,
                              sheet::ErrorKind* kind = nullptr) {
    auto wb = xlsx::XlsxWorkbook::from_bytes(bytes);
    if (wb) return "opened";
    if (kind) *kind = wb.error().kind;
    return wb.error().message;
}

}  // namespace xlsxtest
