#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/xls_writer.h"
#include "xls/workbook.h"

namespace xlstest {

// A cell as a short text, so whole sheets compare in one assertion: t:text, n:number,
// b:1, e:42, or "" for empty.
inline std::string show(const xls::Cell& c) {
    char buf[64];
    switch (c.kind) {
        case xls::CellKind::Empty: return "";
        case xls::CellKind::Text: return "t:" + std::string(c.text);
        case xls::CellKind::Number: std::snprintf(buf, sizeof buf, "n:%.17g", c.number); return buf;
        case xls::CellKind::Boolean: return "b:" + std::to_string(c.code());
        case xls::CellKind::Error: return "e:" + std::to_string(c.code());
    }
    return "?";
}

using Grid = std::vector<std::vector<std::string>>;

inline Grid grid(const xls::Sheet& sheet) {
    Grid g;
    for (std::size_t r = 0; r < sheet.row_count(); ++r) {
        std::vector<std::string> row;
        for (const xls::Cell& c : sheet.row(r)) row.push_back(show(c));
        g.push_back(row);
    }
    return g;
}

inline xls::Result<xls::Workbook> open_bytes(const std::vector<std::uint8_t>& bytes) {
    return xls::Workbook::from_bytes(bytes);
}

// The first sheet of a written workbook, failing the test when it cannot be read.
inline Grid read_first_sheet(const testsupport::WorkbookSpec& book) {
    auto wb = open_bytes(testsupport::write_workbook(book));
    if (!wb) return {{"open failed: " + wb.error().message}};
    auto sheet = wb->sheet(0);
    if (!sheet) return {{"sheet failed: " + sheet.error().message}};
    return grid(*sheet);
}

}  // namespace xlstest
