#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// One member of the archive as its central directory describes it, checked against the bytes:
// `data` lies inside the archive.
struct ZipEntry {
    std::string name;          // as stored, backslashes turned into slashes
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    bool encrypted = false;
    std::uint32_t crc32 = 0;
    std::uint64_t size = 0;              // uncompressed, as stated
    std::span<const std::uint8_t> data;  // the compressed bytes
};

// The central directory of a zip archive held in memory (Zip64 included). Every offset and
// size is checked against the archive before use; nothing is inflated here.
class ZipArchive {
  public:
    // Throws FormatError when the bytes are not a readable zip archive.
    explicit ZipArchive(std::span<const std::uint8_t> bytes);

    // The entry of that name, compared without regard to ASCII case as part names are;
    // nullptr when there is none.
    const ZipEntry* find(std::string_view name) const;
    const std::vector<ZipEntry>& entries() const { return entries_; }

  private:
    std::vector<ZipEntry> entries_;
};

// Whether the bytes start like a zip archive (a local file header or an empty archive).
bool looks_like_zip(std::span<const std::uint8_t> bytes);

}  // namespace xlsx
