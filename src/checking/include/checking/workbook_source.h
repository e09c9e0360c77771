#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "sheet/book.h"
#include "sheet/result.h"

namespace checking {

// Opens the workbook the checks read, with the reader its name calls for: .xlsx and .xlsm are
// zipped XML workbooks, any other name a legacy .xls workbook.
sheet::Result<std::unique_ptr<sheet::Book>> open_workbook(const std::filesystem::path& path);

// The workbook read when none is named: data_check.xls in `folder` when an entry of that name
// exists, else data_check.xlsx when one does, else data_check.xls (which is then missing).
std::filesystem::path default_workbook(const std::filesystem::path& folder = {});

// The rows of sheet `index` cut into up to `parts` stretches (0: one a core) that are judged side
// by side, since every row is judged on its own.
struct SheetParts {
    std::unique_ptr<sheet::Book> book;
    std::vector<std::unique_ptr<sheet::RowReader>> readers;  // in row order
};
sheet::Result<SheetParts> open_sheet_parts(const std::filesystem::path& path, std::size_t index,
                                           std::size_t parts);

}  // namespace checking
