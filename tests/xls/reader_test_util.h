#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/biff_records.h"
#include "support/compound_file_writer.h"
#include "support/sheet_table.h"
#include "support/show_cell.h"
#include "support/xls_writer.h"
#include "xls/workbook.h"

namespace xlstest {

using testsupport::show;

using Grid = std::vector<std::vector<std::string>>;

inline Grid grid(const testsupport::SheetTable& sheet) {
    Grid g;
    for (std::size_t r = 0; r < sheet.row_count(); ++r) {
        std::vector<std::string> row;
        for (const sheet::Cell& c : sheet.row(r)) row.push_back(show(c));
        g.push_back(row);
    }
    return g;
}

inline sheet::Result<xls::XlsWorkbook> open_bytes(const std::vector<std::uint8_t>& bytes) {
    return xls::XlsWorkbook::from_bytes(bytes);
}

// The first sheet of a written workbook, failing the test when it cannot be read.
inline Grid read_first_sheet(const testsupport::WorkbookSpec& book) {
    auto wb = open_bytes(testsupport::write_workbook(book));
    if (!wb) return {{"open failed: " + wb.error().message}};
    auto sheet = testsupport::read_sheet(*wb, 0);
    if (!sheet) return {{"sheet failed: " + sheet.error().message}};
    return grid(*sheet);
}

// A BOF record as Excel writes it: 0x0600 and 16 bytes in BIFF8, 0x0500 and 8 bytes in BIFF5.
inline std::vector<std::uint8_t> raw_bof(int biff, std::uint16_t type) {
    std::vector<std::uint8_t> d, out;
    testsupport::put_u16(d, biff == 8 ? 0x0600 : 0x0500);
    testsupport::put_u16(d, type);
    testsupport::put_u16(d, 0x0DBB);
    testsupport::put_u16(d, 0x07CC);
    if (biff == 8) {
        testsupport::put_u32(d, 0x000100C1);
        testsupport::put_u32(d, 0x00000406);
    }
    testsupport::put_record(out, testsupport::rec::kBof, d);
    return out;
}

// A sheet of a workbook put together record by record, for what the writer does not write.
struct RawSheet {
    std::string name;                   // ASCII
    std::uint8_t boundsheet_type = 0;   // 0 worksheet or dialog, 1 macro, 2 chart, 6 module
    std::uint16_t bof_type = 0x0010;    // 0x0010 worksheet or dialog, 0x0020 chart, ...
    std::vector<std::uint8_t> records;  // between the sheet's BOF and EOF
};

// The whole file: globals of BOF, CODEPAGE, the BOUNDSHEETs, an empty SST in BIFF8 and EOF; then
// each sheet as its BOF, its records and an EOF.
inline std::vector<std::uint8_t> raw_workbook(int biff, std::uint16_t codepage,
                                              const std::vector<RawSheet>& sheets) {
    using namespace testsupport;
    std::vector<std::uint8_t> s = raw_bof(biff, 0x0005);
    put_record(s, rec::kCodepage,
               std::vector<std::uint8_t>{static_cast<std::uint8_t>(codepage),
                                         static_cast<std::uint8_t>(codepage >> 8)});
    std::vector<std::size_t> offset_at;
    for (const RawSheet& sheet : sheets) {
        std::vector<std::uint8_t> d;
        put_u32(d, 0);
        put_u8(d, 0);
        put_u8(d, sheet.boundsheet_type);
        put_u8(d, static_cast<std::uint8_t>(sheet.name.size()));
        if (biff == 8) put_u8(d, 0);
        d.insert(d.end(), sheet.name.begin(), sheet.name.end());
        put_record(s, rec::kBoundSheet, d);
        offset_at.push_back(s.size() - d.size());
    }
    if (biff == 8) put_record(s, rec::kSst, std::vector<std::uint8_t>(8, 0));
    put_record(s, rec::kEof, {});
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        patch_u32(s, offset_at[i], static_cast<std::uint32_t>(s.size()));
        const auto bof = raw_bof(biff, sheets[i].bof_type);
        s.insert(s.end(), bof.begin(), bof.end());
        s.insert(s.end(), sheets[i].records.begin(), sheets[i].records.end());
        put_record(s, rec::kEof, {});
    }
    return write_compound_file({{biff == 8 ? "Workbook" : "Book", s}});
}

}  // namespace xlstest
