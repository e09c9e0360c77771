#include "xlsx/part_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "xlsx/format_error.h"

namespace xlsx {

namespace {

constexpr std::uint64_t kRatio = 200;
constexpr std::uint64_t kFloor = std::uint64_t{16} << 20;
constexpr std::uint64_t kCeiling = std::uint64_t{4} << 30;

// zlib counts in uInt; feed at most this much at once.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

std::uint32_t update_crc(std::uint32_t crc, const char* data, std::size_t n) {
    return static_cast<std::uint32_t>(
        crc32_z(crc, reinterpret_cast<const Bytef*>(data), static_cast<z_size_t>(n)));
}

}  // namespace

std::uint64_t inflated_size_bound(std::uint64_t compressed) {
    const std::uint64_t by_ratio = compressed > kCeiling / kRatio ? kCeiling : compressed * kRatio;
    return std::min(kCeiling, std::max(kFloor, by_ratio));
}

struct PartStream::Inflater {
    z_stream z{};
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&z);
    }
};

PartStream::PartStream(const ZipEntry& entry) : entry_(&entry) {
    if (entry.encrypted)
        fail(xls::ErrorKind::Encrypted, entry.name + " is encrypted inside the zip archive");
    if (entry.method != 0 && entry.method != 8)
        fail(xls::ErrorKind::Unsupported, entry.name + " is compressed with zip method " +
                                              std::to_string(entry.method) +
                                              ", which is not read (only stored and deflated)");
    const std::uint64_t bound = inflated_size_bound(entry.data.size());
    if (entry.size > bound)
        fail(xls::ErrorKind::TooLarge,
             entry.name + " would inflate from " + std::to_string(entry.data.size()) + " to " +
                 std::to_string(entry.size) + " bytes, past what any real workbook reaches " +
                 "(at most " + std::to_string(bound) + "): refused as a deflate bomb");
    if (entry.method == 0) {
        if (entry.size != entry.data.size())
            fail("the zip archive is damaged: stored part " + entry.name + " states " +
                 std::to_string(entry.size) + " bytes but holds " +
                 std::to_string(entry.data.size()));
        return;
    }
    inflater_ = std::make_unique<Inflater>();
    if (inflateInit2(&inflater_->z, -MAX_WBITS) != Z_OK)
        fail(xls::ErrorKind::TooLarge, "no memory to inflate " + entry.name);
    inflater_->ready = true;
    inflater_->z.next_in = const_cast<Bytef*>(entry.data.data());
    inflater_->z.avail_in = static_cast<uInt>(std::min(entry.data.size(), kMaxChunk));
    in_pos_ = inflater_->z.avail_in;
}

PartStream::~PartStream() = default;

std::size_t PartStream::read(char* dst, std::size_t n) {
    if (done_ || n == 0) return 0;
    std::size_t got = 0;
    if (!inflater_) {
        got = static_cast<std::size_t>(std::min<std::uint64_t>(n, entry_->size - in_pos_));
        std::memcpy(dst, entry_->data.data() + in_pos_, got);
        in_pos_ += got;
    } else {
        z_stream& z = inflater_->z;
        // One byte more than the part may hold, so that overrunning its stated size shows.
        const std::uint64_t room = entry_->size - out_total_ + 1;
        z.next_out = reinterpret_cast<Bytef*>(dst);
        z.avail_out = static_cast<uInt>(std::min<std::uint64_t>({n, room, kMaxChunk}));
        while (z.avail_out > 0) {
            if (z.avail_in == 0 && in_pos_ < entry_->data.size()) {
                z.avail_in = static_cast<uInt>(std::min(entry_->data.size() - in_pos_, kMaxChunk));
                in_pos_ += z.avail_in;
            }
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                done_ = true;
                break;
            }
            if (rc == Z_BUF_ERROR && z.avail_in == 0)
                fail("the zip archive is truncated or damaged: " + entry_->name +
                     " ends inside its compressed data");
            if (rc != Z_OK)
                fail("the zip archive is damaged: " + entry_->name + " does not inflate (" +
                     (z.msg ? z.msg : "zlib error " + std::to_string(rc)) + ")");
        }
        got = static_cast<std::size_t>(reinterpret_cast<char*>(z.next_out) - dst);
    }
    out_total_ += got;
    if (out_total_ > entry_->size)
        fail("the zip archive is damaged: " + entry_->name + " inflates past its stated size of " +
             std::to_string(entry_->size) + " bytes");
    crc_ = update_crc(crc_, dst, got);
    if (!inflater_ && in_pos_ == entry_->size) done_ = true;
    if (done_) finish();
    return got;
}

void PartStream::finish() {
    if (out_total_ != entry_->size)
        fail("the zip archive is damaged: " + entry_->name + " inflates to " +
             std::to_string(out_total_) + " bytes, not its stated " + std::to_string(entry_->size));
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // The fuzzer would otherwise never get past a checksum with the bytes it changes.
    if (crc_ != entry_->crc32)
        fail("the zip archive is damaged: " + entry_->name + " fails its CRC check");
#endif
}

}  // namespace xlsx
