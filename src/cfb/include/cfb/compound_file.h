#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sheet/input_file.h"
#include "sheet/large_buffer.h"

namespace cfb {

struct DirectoryEntry {
    std::u16string name;    // as stored, UTF-16
    std::uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    std::uint32_t left = 0, right = 0, child = 0;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
};

// A FAT or mini FAT as the file stores it: little-endian sector numbers, kept in one buffer.
class SectorTable {
  public:
    SectorTable() = default;
    explicit SectorTable(sheet::LargeBuffer bytes) : bytes_(std::move(bytes)) {}
    std::size_t size() const { return bytes_.size() / 4; }
    std::uint32_t operator[](std::size_t i) const {
        const std::uint8_t* p = bytes_.data() + 4 * i;
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

  private:
    sheet::LargeBuffer bytes_;
};

// Whether the bytes start with the compound file's signature.
bool has_signature(std::span<const std::uint8_t> head);

// The compound file container (version 3 and 4) that legacy .xls workbooks and encrypted .xlsx
// packages live in: header, FAT with DIFAT, directory, mini FAT. Every table is bounded by what a
// file of this size can hold before it is allocated.
class CompoundFile {
  public:
    // Throws sheet::FormatError; a file without the signature is refused as another format, so
    // callers that can say what such a file is look at the signature first.
    explicit CompoundFile(sheet::ByteSource& source);

    // A stream stored directly in the root storage, name compared case-insensitively (ASCII).
    const DirectoryEntry* find_root_stream(std::string_view name) const;
    // The whole stream in one buffer that never moves: views into it stay valid while it lives.
    sheet::LargeBuffer read_stream(const DirectoryEntry& entry);
    int version() const { return version_; }

  private:
    std::vector<std::uint32_t> chain(std::uint32_t start, const SectorTable& table,
                                     std::uint64_t table_limit, std::uint64_t wanted,
                                     const char* what) const;
    // What lies beyond the end of the file in a short last sector reads as `missing` bytes.
    void read_sectors_into(const std::vector<std::uint32_t>& sectors, std::uint8_t missing,
                           std::uint8_t* out);
    std::vector<std::uint8_t> read_sectors(const std::vector<std::uint32_t>& sectors,
                                           std::uint8_t missing);
    SectorTable read_table(const std::vector<std::uint32_t>& sectors);
    void read_fat(std::span<const std::uint8_t> header);
    void read_directory(std::uint32_t first);
    void read_mini_stream();
    void read_regular_stream(const DirectoryEntry& entry, std::uint8_t* out);
    void read_small_stream(const DirectoryEntry& entry, std::uint8_t* out);

    sheet::ByteSource& source_;
    int version_ = 3;
    std::uint32_t sector_size_ = 512;
    std::uint64_t header_size_ = 512;
    std::uint64_t sector_count_ = 0;  // sectors that start inside the file
    std::uint32_t first_mini_fat_ = 0;
    std::uint32_t mini_fat_count_ = 0;
    SectorTable fat_;
    SectorTable mini_fat_;
    std::vector<DirectoryEntry> entries_;
    std::vector<std::uint8_t> mini_stream_;  // read when a small stream is first asked for
    bool mini_stream_read_ = false;
};

}  // namespace cfb
