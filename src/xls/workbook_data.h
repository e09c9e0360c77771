#pragma once

// What an open .xls workbook keeps: its stream, whole, and the places in it that the globals
// gave. Shared by the workbook and the row readers of its sheets.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sheet/large_buffer.h"
#include "sheet/result.h"
#include "sst_index.h"

namespace xls {

struct BiffSheet {
    std::string name;                     // UTF-8
    std::uint32_t offset = 0;             // of the sheet's BOF record in the stream
    std::optional<sheet::Error> problem;  // set when the sheet cannot be read
};

struct WorkbookData {
    sheet::LargeBuffer stream;
    int biff = 8;                   // 8 for BIFF8, 5 for BIFF5/BIFF7
    int code_page = 0;              // the CODEPAGE record's; 0 without one
    SstIndex sst;                   // BIFF8 only
    std::vector<BiffSheet> sheets;  // worksheets only, in workbook order
    // Where every listed sheet starts, worksheet or not, sorted: no sheet's records run into
    // another's.
    std::vector<std::uint32_t> sheet_starts;
};

// Reads the globals substream: code page, encryption, the sheet list and the shared strings;
// then looks at each listed sheet's first records to leave out those that are no worksheet.
// Throws FormatError.
void read_globals(WorkbookData& wb);

}  // namespace xls
