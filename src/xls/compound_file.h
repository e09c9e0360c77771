#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xls {

// Random access to the bytes of a file or a buffer. read() throws FormatError for a range
// outside the source, so a damaged offset can never read out of bounds.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    virtual void read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) = 0;
};

class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    void read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override;

  private:
    std::span<const std::uint8_t> bytes_;
};

// Read-only; the handle closes with the object.
class FileSource : public ByteSource {
  public:
    explicit FileSource(const std::filesystem::path& path);  // throws FormatError with the reason
    std::uint64_t size() const override { return size_; }
    void read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override;

  private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

// A run of a stream that lies contiguously in the source.
struct Extent {
    std::uint64_t logical;
    std::uint64_t physical;
    std::uint64_t length;
};

// One stream of the compound file read as a single run of bytes, through a window so that
// record-by-record reading costs one large read per megabyte instead of one per record.
class StreamReader {
  public:
    StreamReader(ByteSource& source, std::vector<Extent> extents, std::uint64_t size);
    // For a stream that was assembled in memory (the mini stream's small streams).
    explicit StreamReader(std::vector<std::uint8_t> bytes);

    std::uint64_t size() const { return size_; }
    // n bytes at offset; valid until the next call. Throws FormatError past the end.
    std::span<const std::uint8_t> view(std::uint64_t offset, std::size_t n);

  private:
    void fill(std::uint64_t offset, std::size_t n);

    std::vector<std::uint8_t> owned_;
    std::unique_ptr<MemorySource> owned_source_;
    ByteSource* source_;
    std::vector<Extent> extents_;
    std::uint64_t size_;
    std::vector<std::uint8_t> window_;
    std::uint64_t window_start_ = 0;
    std::size_t window_length_ = 0;
};

struct DirectoryEntry {
    std::string name;       // UTF-8
    std::uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    std::uint32_t left = 0, right = 0, child = 0;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
};

// The compound file container (version 3 and 4): header, FAT with DIFAT, directory, mini FAT.
class CompoundFile {
  public:
    explicit CompoundFile(ByteSource& source);  // throws FormatError

    // A stream stored directly in the root storage, name compared case-insensitively (ASCII).
    const DirectoryEntry* find_root_stream(std::string_view name) const;
    StreamReader open_stream(const DirectoryEntry& entry);
    int version() const { return version_; }

  private:
    std::vector<std::uint32_t> chain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                                     std::uint64_t table_limit, std::uint64_t wanted,
                                     const char* what) const;
    // What lies beyond the end of the file in a short last sector reads as `missing` bytes.
    std::vector<std::uint8_t> read_sectors(const std::vector<std::uint32_t>& sectors,
                                           std::uint8_t missing);
    std::vector<std::uint32_t> read_table(const std::vector<std::uint32_t>& sectors);
    std::vector<Extent> extents_of(const std::vector<std::uint32_t>& sectors, std::uint64_t size,
                                   const char* what) const;
    void read_fat(std::span<const std::uint8_t> header);
    void read_directory(std::uint32_t first);
    std::vector<std::uint8_t> read_mini_stream_bytes(const DirectoryEntry& entry);

    ByteSource& source_;
    int version_ = 3;
    std::uint32_t sector_size_ = 512;
    std::uint64_t header_size_ = 512;
    std::uint64_t sector_count_ = 0;  // sectors that start inside the file
    std::uint32_t mini_cutoff_ = 4096;
    std::uint32_t first_mini_fat_ = 0;
    std::uint32_t mini_fat_count_ = 0;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> mini_fat_;
    std::vector<DirectoryEntry> entries_;
    std::unique_ptr<StreamReader> mini_stream_;
};

}  // namespace xls
