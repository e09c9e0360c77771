#pragma once

#include <filesystem>
#include <memory>

#include "xls/result.h"
#include "xls/rows.h"

namespace checking {

// Opens the workbook the checks read, with the reader its name calls for.
xls::Result<std::unique_ptr<xls::Book>> open_workbook(const std::filesystem::path& path);

// The rows of sheet `index` of the workbook at `path`, with the workbook they borrow from.
struct SheetSource {
    std::unique_ptr<xls::Book> book;
    std::unique_ptr<xls::RowReader> rows;
};
xls::Result<SheetSource> open_sheet(const std::filesystem::path& path, std::size_t index);

}  // namespace checking
