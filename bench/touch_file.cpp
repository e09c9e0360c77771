/*
 * Loads a whole file by one of three routes and folds its bytes into a sum that forces each of
 * them to be read. read_and_touch asks for the file's size first and picks the route; each route
 * ends in touch, so they differ only in how the memory is obtained and filled.
 */
#include "touch_file.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace bench {

namespace {

// Eight bytes at a time, so the floor is the cost of the bytes and not of a slow loop.
std::uint64_t touch(const unsigned char* bytes, std::size_t size) {
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        // memcpy reads the word without any demand on alignment and compiles to a plain load.
        std::memcpy(&word, bytes + i, 8);
        sum ^= word;
    }
    // The last 0 to 7 bytes: a file of 20 bytes gives two words and then four single bytes.
    for (; i < size; ++i) sum += bytes[i];
    return sum;
}

std::uint64_t fresh_buffer(const std::filesystem::path& path, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    // Left uninitialised on purpose, since zeroing would write the whole buffer once before the
    // read and add to the floor.
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(size);
    in.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(size));
    return touch(buffer.get(), size);
}

#if defined(__linux__)
std::uint64_t huge_pages(const std::filesystem::path& path, std::size_t size) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    // Rounds up to whole 2 MiB pages: 5 MiB becomes 6 MiB. The mapping is one page larger still,
    // so that a 2 MiB boundary can be found inside it wherever it starts.
    const std::size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
    void* map = mmap(nullptr, rounded + kHuge, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    auto* base = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<std::uintptr_t>(map) + kHuge - 1) / kHuge * kHuge);
    // Has to come before the read, which is what first touches the pages. It is only advice, so
    // its result is not needed.
    madvise(base, rounded, MADV_HUGEPAGE);
    std::size_t done = 0;
    while (done < size) {
        // read may deliver less than asked, so it continues from `done`; touch then sees only the
        // bytes that arrived.
        const ssize_t got = read(fd, base + done, size - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    close(fd);
    const std::uint64_t sum = touch(base, done);
    // Unmaps from `map`, the address mmap gave, not from the aligned `base`.
    munmap(map, rounded + kHuge);
    return sum;
}

std::uint64_t mapped(const std::filesystem::path& path, std::size_t size) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    // MAP_POPULATE brings the pages in during the call, so touch is not slowed by a fault per
    // page. mmap refuses a length of 0, so an empty file ends in the exception below.
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    if (map == MAP_FAILED) throw std::runtime_error("cannot map " + path.string());
    const std::uint64_t sum = touch(static_cast<const unsigned char*>(map), size);
    munmap(map, size);
    return sum;
}
#endif

}  // namespace

std::uint64_t read_and_touch(const std::filesystem::path& path, TouchMode mode) {
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
#if defined(__linux__)
    if (mode == TouchMode::HugePages) return huge_pages(path, size);
    if (mode == TouchMode::Mapped) return mapped(path, size);
#endif
    (void)mode;
    return fresh_buffer(path, size);
}

}  // namespace bench
