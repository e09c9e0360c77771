#pragma once

// Writes a compound file (the OLE2 container of a legacy .xls) holding streams in its root
// storage.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Special sector numbers and directory ids of the container.
inline constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
inline constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
// Streams shorter than this live in the mini stream; the container fixes it at 4096.
inline constexpr std::uint32_t kMiniStreamCutoff = 4096;

struct Stream {
    std::string name{};  // UTF-8, at most 31 UTF-16 code units
    std::vector<std::uint8_t> data{};
};

struct CfbOptions {
    int version = 3;  // 3: 512-byte sectors; 4: 4096-byte sectors
    // Directory order root, an unused entry, then the streams last to first (data in the same
    // order), so a reader cannot find a stream by its position.
    bool shuffle_directory = false;
};

// Where everything landed, for tests that damage a file on purpose. Sector n starts at byte
// (n + 1) * sector_size; mini sector m at byte m * 64 of the mini stream.
struct CfbLayout {
    std::uint32_t sector_size = 0;
    std::vector<std::uint32_t> fat_sectors;
    std::vector<std::uint32_t> difat_sectors;
    std::vector<std::uint32_t> directory_sectors;
    std::vector<std::uint32_t> minifat_sectors;
    std::vector<std::uint32_t> ministream_sectors;
    // Per stream, in the order given: its directory entry, whether it is in the mini stream, and
    // its first sector (mini sector when in the mini stream; kEndOfChain when empty).
    std::vector<std::uint32_t> entry;
    std::vector<bool> in_mini_stream;
    std::vector<std::uint32_t> first_sector;
};

// The whole file. Throws std::invalid_argument for a bad version, a duplicate or too long name.
std::vector<std::uint8_t> write_compound_file(const std::vector<Stream>& streams,
                                              const CfbOptions& o = {},
                                              CfbLayout* layout = nullptr);

// The container's order of directory names: shorter first, then code unit by code unit in upper
// case. Negative, zero or positive like strcmp.
int compare_directory_names(std::u16string_view a, std::u16string_view b);

}  // namespace testsupport
