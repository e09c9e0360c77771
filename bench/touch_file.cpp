#include "touch_file.h"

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
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += buffer[i];
    return sum;
}

}  // namespace bench
