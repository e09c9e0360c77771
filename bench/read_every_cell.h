#pragma once

#include <cstddef>
#include <filesystem>

namespace bench {

// What every later step is measured against: open the workbook and read each cell of its first
// sheet row by row, as the check does. Exits with status 2 when the workbook cannot be read.
std::size_t read_every_cell(const std::filesystem::path& path);

}  // namespace bench
