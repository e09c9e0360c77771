#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "xls/result.h"

namespace xlsx {

// The whole file in memory, read and closed before returning. A path that is not a regular
// file (directory, FIFO, device) is refused before it is opened, so a FIFO cannot block.
xls::Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

}  // namespace xlsx
