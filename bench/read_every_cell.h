#pragma once

#include <cstddef>
#include <filesystem>

#include "sheet/book.h"

namespace bench {

// What every later step is measured against: open the workbook and read each cell of its first
// sheet row by row, as the check does. Exits with status 2 when the workbook cannot be read.
std::size_t read_every_cell(const std::filesystem::path& path);

// The same over the first sheet of a workbook of either format, row by row as the reader hands
// the rows out. Exits with status 2 when the sheet cannot be read.
std::size_t read_every_cell(const sheet::Book& book);

}  // namespace bench
