#pragma once

#include <cstdint>
#include <filesystem>

namespace bench {

// How the floor gets the file's bytes into memory.
enum class TouchMode {
    FreshBuffer,  // a fresh malloc'd buffer: every 4 KiB page faulted in once
    HugePages,    // a buffer advised for huge pages (Linux; elsewhere as FreshBuffer)
    Mapped,       // the file mapped read-only and populated (Linux; elsewhere as FreshBuffer)
};

// The floor every reader is measured against: get the whole file into memory and touch each
// byte once. Returns a sum so the compiler cannot drop the work.
std::uint64_t read_and_touch(const std::filesystem::path& path,
                             TouchMode mode = TouchMode::FreshBuffer);

}  // namespace bench
