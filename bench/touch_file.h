#pragma once

#include <cstdint>
#include <filesystem>

namespace bench {

// The floor every reader is measured against: read the whole file into memory and touch each
// byte once. Returns a sum so the compiler cannot drop the work.
std::uint64_t read_and_touch(const std::filesystem::path& path);

}  // namespace bench
