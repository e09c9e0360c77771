#include "zip_archive.h"

#include <algorithm>
#include <optional>

#include "sheet/format_error.h"

namespace xlsx {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034B50;
constexpr std::uint32_t kCentralHeader = 0x02014B50;
constexpr std::uint32_t kEndOfDirectory = 0x06054B50;
constexpr std::uint32_t kZip64End = 0x06064B50;
constexpr std::uint32_t kZip64Locator = 0x07064B50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;

using Bytes = std::span<const std::uint8_t>;

std::uint16_t u16(Bytes b, std::uint64_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t u32(Bytes b, std::uint64_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2))
                                                        << 16;
}

std::uint64_t u64(Bytes b, std::uint64_t at) {
    return static_cast<std::uint64_t>(u32(b, at)) | static_cast<std::uint64_t>(u32(b, at + 4))
                                                        << 32;
}

// Throws unless [at, at + n) lies inside the archive.
void need(Bytes b, std::uint64_t at, std::uint64_t n, std::string_view what) {
    if (at > b.size() || n > b.size() - at)
        sheet::fail("the zip archive is truncated or damaged: " + std::string(what) +
                    " at offset " + std::to_string(at) + " runs past its end (" +
                    std::to_string(b.size()) + " bytes)");
}

struct Directory {
    std::uint64_t count = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    bool zip64 = false;
};

// The Zip64 end record's offset when the end record at `end` defers to one.
std::optional<std::uint64_t> zip64_end_of(Bytes b, std::uint64_t end) {
    const bool deferred = u16(b, end + 10) == 0xFFFF || u32(b, end + 12) == 0xFFFFFFFF ||
                          u32(b, end + 16) == 0xFFFFFFFF;
    if (!deferred || end < 20 || u32(b, end - 20) != kZip64Locator) return std::nullopt;
    return u64(b, end - 20 + 8);
}

// Whether the end record at `end` describes a central directory that lies just before it (or
// before its Zip64 end record): a comment may hold something that looks like an end record.
bool agrees_with_its_directory(Bytes b, std::uint64_t end) {
    std::uint64_t count = u16(b, end + 10), size = u32(b, end + 12), offset = u32(b, end + 16);
    std::uint64_t directory_end = end;
    if (const auto at = zip64_end_of(b, end)) {
        if (*at > end - 20 || end - 20 - *at < 56 || u32(b, *at) != kZip64End) return false;
        count = u64(b, *at + 32), size = u64(b, *at + 40), offset = u64(b, *at + 48);
        directory_end = *at;
    }
    if (offset > directory_end || size != directory_end - offset) return false;
    return size == 0 ? count == 0 : size >= kCentralSize && u32(b, offset) == kCentralHeader;
}

// The end-of-central-directory record: searching back from the end, the first whose comment
// reaches the end of the file and whose directory agrees with it, or failing that the first
// whose directory agrees (some writers pad after the comment). When none agrees, the first whose
// comment reaches the end, or the first at all, to be refused for what is wrong with it.
std::uint64_t find_end_record(Bytes b) {
    if (b.size() < kEndSize)
        sheet::fail("the zip archive is truncated: no end-of-directory record");
    const std::uint64_t lowest = b.size() > kEndSize + 0xFFFF ? b.size() - kEndSize - 0xFFFF : 0;
    std::uint64_t agreeing = UINT64_MAX, reaching = UINT64_MAX, any = UINT64_MAX;
    for (std::uint64_t at = b.size() - kEndSize + 1; at-- > lowest;) {
        if (u32(b, at) != kEndOfDirectory) continue;
        const bool reaches_end = at + kEndSize + u16(b, at + 20) == b.size();
        const bool agrees = agrees_with_its_directory(b, at);
        if (reaches_end && agrees) return at;
        if (agrees && agreeing == UINT64_MAX) agreeing = at;
        if (reaches_end && reaching == UINT64_MAX) reaching = at;
        if (any == UINT64_MAX) any = at;
    }
    if (any == UINT64_MAX)
        sheet::fail(
            "the zip archive is truncated: no end-of-directory record (was the download cut "
            "short?)");
    return agreeing != UINT64_MAX ? agreeing : reaching != UINT64_MAX ? reaching : any;
}

Directory read_end_record(Bytes b, std::uint64_t end) {
    Directory d{u16(b, end + 10), u32(b, end + 16), u32(b, end + 12)};
    if (const auto at = zip64_end_of(b, end)) {
        need(b, *at, 56, "the Zip64 end-of-directory record");
        if (u32(b, *at) != kZip64End)
            sheet::fail("the zip archive's Zip64 end-of-directory record is damaged");
        d = {u64(b, *at + 32), u64(b, *at + 48), u64(b, *at + 40), true};
    }
    need(b, d.offset, d.size, "the central directory");
    // Every entry takes at least 46 bytes, so a count beyond that is a lie (and no allocation
    // follows it).
    if (d.count > d.size / kCentralSize)
        sheet::fail("the zip archive's directory claims " + std::to_string(d.count) +
                    " entries in " + std::to_string(d.size) + " bytes");
    return d;
}

// Whether `walked` entries are what the end record counts: without Zip64 its 16-bit count
// wraps past 65,535 entries, or stays at 65,535 with some writers.
bool count_agrees(const Directory& d, std::uint64_t walked) {
    if (d.zip64) return walked == d.count;
    return (walked & 0xFFFF) == d.count || (d.count == 0xFFFF && walked >= 0xFFFF);
}

// Zip64 extra field: the 8-byte values present are those whose 32-bit field is all ones.
void apply_zip64_extra(Bytes extra, std::uint64_t& size, std::uint64_t& csize,
                       std::uint64_t& offset) {
    std::uint64_t at = 0;
    while (at + 4 <= extra.size()) {
        const std::uint16_t id = u16(extra, at);
        const std::uint16_t len = u16(extra, at + 2);
        if (at + 4 + len > extra.size()) return;
        if (id == 0x0001) {
            Bytes field = extra.subspan(at + 4, len);
            std::uint64_t pos = 0;
            for (std::uint64_t* v : {&size, &csize, &offset}) {
                if (*v != 0xFFFFFFFF) continue;
                if (pos + 8 > field.size()) sheet::fail("a zip entry's Zip64 field is too short");
                *v = u64(field, pos);
                pos += 8;
            }
            return;
        }
        at += 4 + len;
    }
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool same_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

bool before_ascii_case(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return ascii_lower(x) < ascii_lower(y);
    });
}

// Part names ignore ASCII case, so two entries whose names differ only in it are one part told
// twice; which one a reader took would decide what it read. Folder entries hold no part.
void refuse_twins(const std::vector<ZipEntry>& entries) {
    std::vector<const ZipEntry*> sorted;
    sorted.reserve(entries.size());
    for (const ZipEntry& e : entries)
        if (!e.name.ends_with('/')) sorted.push_back(&e);
    // Stable, so that of two twins the one first in the archive is named first.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ZipEntry* a, const ZipEntry* b) {
        return before_ascii_case(a->name, b->name);
    });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const std::string& a = sorted[i - 1]->name;
        const std::string& b = sorted[i]->name;
        if (!same_ascii_case(a, b)) continue;
        sheet::fail("the zip archive is damaged: it holds two entries named " + a +
                    (a == b ? std::string() : " and " + b));
    }
}

}  // namespace

ZipArchive::ZipArchive(Bytes b) {
    const Directory dir = read_end_record(b, find_end_record(b));
    entries_.reserve(static_cast<std::size_t>(dir.count));
    std::uint64_t at = dir.offset;
    const std::uint64_t end = dir.offset + dir.size;
    // Walked by the directory's size, not by the count, which may have wrapped.
    while (at + kCentralSize <= end && u32(b, at) == kCentralHeader) {
        const std::size_t i = entries_.size();
        const std::uint16_t name_len = u16(b, at + 28);
        const std::uint16_t extra_len = u16(b, at + 30);
        const std::uint16_t comment_len = u16(b, at + 32);
        if (at + kCentralSize + name_len + extra_len + comment_len > end)
            sheet::fail("the zip archive's central directory is damaged at entry " +
                        std::to_string(i));
        ZipEntry e;
        e.name.assign(reinterpret_cast<const char*>(&b[at + kCentralSize]), name_len);
        std::replace(e.name.begin(), e.name.end(), '\\', '/');
        const std::uint16_t flags = u16(b, at + 8);
        e.encrypted = (flags & 0x0001) != 0;
        e.method = u16(b, at + 10);
        e.crc32 = u32(b, at + 16);
        std::uint64_t csize = u32(b, at + 20);
        e.size = u32(b, at + 24);
        std::uint64_t offset = u32(b, at + 42);
        apply_zip64_extra(b.subspan(at + kCentralSize + name_len, extra_len), e.size, csize,
                          offset);
        at += kCentralSize + name_len + extra_len + comment_len;

        need(b, offset, kLocalSize, "a local file header");
        if (u32(b, offset) != kLocalHeader)
            sheet::fail("the zip archive is damaged: no local header for " + e.name);
        const std::uint64_t data = offset + kLocalSize + u16(b, offset + 26) + u16(b, offset + 28);
        need(b, data, csize, "the data of " + e.name);
        e.data = b.subspan(static_cast<std::size_t>(data), static_cast<std::size_t>(csize));
        entries_.push_back(std::move(e));
    }
    if (!count_agrees(dir, entries_.size())) {
        if (at < end && entries_.size() < dir.count)
            sheet::fail("the zip archive's central directory is damaged at entry " +
                        std::to_string(entries_.size()));
        sheet::fail("the zip archive's end record counts " + std::to_string(dir.count) +
                    " entries, but its central directory holds " + std::to_string(entries_.size()));
    }
    refuse_twins(entries_);
}

const ZipEntry* ZipArchive::find(std::string_view name) const {
    for (const ZipEntry& e : entries_)
        if (same_ascii_case(e.name, name)) return &e;
    return nullptr;
}

bool looks_like_zip(Bytes b) {
    return b.size() >= 4 && (u32(b, 0) == kLocalHeader || u32(b, 0) == kEndOfDirectory);
}

}  // namespace xlsx
