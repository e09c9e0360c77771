// A deflated part read through the part stream, damaged in the ways a stranger's file can be:
// whatever inflater the build uses, the part reads as zlib alone reads it, bytes and refusals
// alike (the refusal's words are zlib's).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "part_stream.h"
#include "sheet/format_error.h"
#include "zip_archive.h"

namespace {

std::vector<std::uint8_t> deflate_raw(const std::string& text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<std::uint8_t> out(deflateBound(&z, text.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Text that deflates with literals, matches and several blocks.
std::string sample_text() {
    std::string s;
    std::uint32_t seed = 7;
    for (int row = 1; row <= 6000; ++row) {
        s += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) +
             "\" t=\"s\"><v>";
        for (int i = 0; i < 12; ++i)
            s += static_cast<char>('a' + ((seed = seed * 1103515245 + 12345) >> 16) % 26);
        s += "</v></c></row>";
    }
    return s;
}

struct Outcome {
    std::string bytes;
    std::string error;  // empty when the part read to its end
    bool operator==(const Outcome&) const = default;
};

// What the part stream gives, read in pieces of a size that is not a power of two.
Outcome read_part(const xlsx::ZipEntry& entry) {
    Outcome o;
    try {
        xlsx::PartStream part(entry);
        std::vector<char> piece(40000);
        while (const std::size_t n = part.read(piece.data(), piece.size()))
            o.bytes.append(piece.data(), n);
    } catch (const sheet::FormatError& e) {
        o.error = e.what();
    }
    return o;
}

// What zlib alone makes of the same entry, worded as the reader words it.
Outcome read_with_zlib(const xlsx::ZipEntry& entry) {
    Outcome o;
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = const_cast<Bytef*>(entry.data.data());
    z.avail_in = static_cast<uInt>(entry.data.size());
    std::vector<char> out(entry.size + 1);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = Z_OK;
    while (rc == Z_OK && z.avail_out > 0) rc = inflate(&z, Z_NO_FLUSH);
    o.bytes.assign(out.data(), z.total_out);
    inflateEnd(&z);
    if (rc == Z_BUF_ERROR && z.avail_in == 0)
        o.error = "the zip archive is truncated or damaged: " + entry.name +
                  " ends inside its compressed data";
    else if (rc != Z_OK && rc != Z_STREAM_END)
        o.error = "the zip archive is damaged: " + entry.name + " does not inflate (" +
                  (z.msg ? z.msg : "zlib error " + std::to_string(rc)) + ")";
    else if (o.bytes.size() > entry.size)
        o.error = "the zip archive is damaged: " + entry.name +
                  " inflates past its stated size of " + std::to_string(entry.size) + " bytes";
    else if (o.bytes.size() != entry.size)
        o.error = "the zip archive is damaged: " + entry.name + " inflates to " +
                  std::to_string(o.bytes.size()) + " bytes, not its stated " +
                  std::to_string(entry.size);
    else if (crc32_z(0, reinterpret_cast<const Bytef*>(o.bytes.data()), o.bytes.size()) !=
             entry.crc32)
        o.error = "the zip archive is damaged: " + entry.name + " fails its CRC check";
    return o;
}

TEST(PartStream, DamagedDeflateReadsAsZlibReadsIt) {
    const std::string text = sample_text();
    const std::vector<std::uint8_t> good = deflate_raw(text);
    const auto crc = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
    struct Case {
        const char* what;
        std::size_t keep;  // compressed bytes kept
        std::size_t flip;  // a byte whose bits are inverted, SIZE_MAX for none
        std::uint64_t size;
    };
    const std::size_t n = good.size();
    const Case cases[] = {
        {"intact", n, SIZE_MAX, text.size()},
        {"cut after one byte", 1, SIZE_MAX, text.size()},
        {"cut in the middle", n / 2, SIZE_MAX, text.size()},
        {"cut before the last byte", n - 1, SIZE_MAX, text.size()},
        {"the first byte damaged (block type)", n, 0, text.size()},
        {"a byte damaged early", n, 3, text.size()},
        {"a byte damaged in the middle", n, n / 2, text.size()},
        {"a byte damaged near the end", n, n - 3, text.size()},
        {"the last byte damaged", n, n - 1, text.size()},
        {"stated one byte short", n, SIZE_MAX, text.size() - 1},
        {"stated one byte long", n, SIZE_MAX, text.size() + 1},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> data(good.begin(), good.begin() + static_cast<long>(c.keep));
        if (c.flip != SIZE_MAX) data[c.flip] ^= 0xFF;
        xlsx::ZipEntry entry{
            .name = "xl/part.xml", .method = 8, .crc32 = crc, .size = c.size, .data = data};
        const Outcome want = read_with_zlib(entry);
        const Outcome got = read_part(entry);
        EXPECT_EQ(got.error, want.error) << c.what;
        // Bytes handed out before a refusal may run further than zlib's; up to there they agree.
        EXPECT_EQ(got.bytes.substr(0, want.bytes.size()), want.bytes.substr(0, got.bytes.size()))
            << c.what;
        if (want.error.empty()) {
            EXPECT_EQ(got.bytes, text) << c.what;
        }
    }
}

}  // namespace
