#include "touch_file.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace bench {

std::uint64_t read_and_touch(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(size);
    in.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(size));
    // Eight bytes at a time, so the floor is the cost of the bytes and not of a slow loop.
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, buffer.get() + i, 8);
        sum ^= word;
    }
    for (; i < size; ++i) sum += buffer[i];
    return sum;
}

}  // namespace bench
