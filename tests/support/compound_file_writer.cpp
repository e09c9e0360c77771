#include "support/compound_file_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <unicode/uchar.h>

#include "support/biff_records.h"

namespace testsupport {

int compare_directory_names(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const UChar32 x = u_toupper(a[i]);
        const UChar32 y = u_toupper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

namespace {

constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint32_t kEntrySize = 128;
constexpr std::uint32_t kHeaderDifat = 109;
constexpr int kRootSlot = -1;
constexpr int kFreeSlot = -2;

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

void store_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void store_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void store_u64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Links `count` consecutive entries from `first` into one chain.
void chain(std::vector<std::uint32_t>& table, std::uint32_t first, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i)
        table[first + i] = i + 1 < count ? static_cast<std::uint32_t>(first + i + 1) : kEndOfChain;
}

struct TreeNode {
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    bool black = true;
};

// Balanced tree over the entries sorted by name. Levels above the deepest are full, so painting
// the deepest level red (when it is not full) keeps every path's black count equal.
std::uint32_t build_tree(const std::vector<std::uint32_t>& sorted, std::size_t lo, std::size_t hi,
                         int depth, int full_levels, std::vector<TreeNode>& nodes) {
    if (lo >= hi) return kNoStream;
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::uint32_t id = sorted[mid];
    nodes[id].black = depth < full_levels;
    nodes[id].left = build_tree(sorted, lo, mid, depth + 1, full_levels, nodes);
    nodes[id].right = build_tree(sorted, mid + 1, hi, depth + 1, full_levels, nodes);
    return id;
}

struct DirEntry {
    std::u16string name;
    std::uint8_t type = 0;  // 0 unused, 2 stream, 5 root
    std::uint32_t child = kNoStream;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
};

void store_entry(std::uint8_t* p, const DirEntry& e, const TreeNode& node) {
    std::memset(p, 0, kEntrySize);
    store_u32(p + 68, kNoStream);
    store_u32(p + 72, kNoStream);
    store_u32(p + 76, kNoStream);
    if (e.type == 0) return;
    for (std::size_t i = 0; i < e.name.size(); ++i) store_u16(p + 2 * i, e.name[i]);
    store_u16(p + 64, static_cast<std::uint16_t>((e.name.size() + 1) * 2));
    p[66] = e.type;
    p[67] = node.black ? 1 : 0;
    store_u32(p + 68, node.left);
    store_u32(p + 72, node.right);
    store_u32(p + 76, e.child);
    store_u32(p + 116, e.start);
    store_u64(p + 120, e.size);
}

std::vector<std::u16string> checked_names(const std::vector<Stream>& streams) {
    std::vector<std::u16string> names;
    for (const auto& s : streams) {
        names.push_back(utf8_to_utf16(s.name));
        if (names.back().empty() || names.back().size() > 31)
            throw std::invalid_argument("stream name must have 1 to 31 characters: " + s.name);
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j)
            if (compare_directory_names(names[i], names[j]) == 0)
                throw std::invalid_argument("two streams named " + streams[j].name);
    return names;
}

// A run of consecutive sectors.
struct Region {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::uint32_t start() const { return count ? static_cast<std::uint32_t>(first) : kEndOfChain; }
};

// Where every part of the file goes. Sector order: FAT, DIFAT, directory, mini FAT, mini stream,
// then the large streams.
struct Plan {
    int version = 3;
    std::uint32_t sector = 512;
    std::vector<int> slots;  // per directory entry: kRootSlot, kFreeSlot or a stream index
    std::vector<std::uint32_t> first;  // per stream: first sector or mini sector
    std::vector<bool> mini;
    Region fat, difat, dir, minifat, ministream;
    std::uint64_t ministream_bytes = 0;
    std::uint64_t total = 0;
    std::uint32_t per_sector() const { return sector / 4; }
};

std::vector<int> directory_order(std::size_t n, bool shuffle) {
    std::vector<int> slots{kRootSlot};
    if (shuffle) slots.push_back(kFreeSlot);
    for (std::size_t i = 0; i < n; ++i) slots.push_back(static_cast<int>(shuffle ? n - 1 - i : i));
    return slots;
}

// The FAT covers itself and the DIFAT sectors that list it beyond the header's 109 slots.
void size_fat(Plan& p, std::uint64_t data_sectors) {
    const std::uint32_t per = p.per_sector();
    for (p.fat.count = ceil_div(data_sectors, per);; ++p.fat.count) {
        p.difat.count =
            p.fat.count > kHeaderDifat ? ceil_div(p.fat.count - kHeaderDifat, per - 1) : 0;
        if (p.fat.count * per >= data_sectors + p.fat.count + p.difat.count) break;
    }
}

Plan plan_sectors(const std::vector<Stream>& streams, const CfbOptions& o) {
    Plan p;
    p.version = o.version;
    p.sector = o.version == 3 ? 512 : 4096;
    p.slots = directory_order(streams.size(), o.shuffle_directory);
    p.first.assign(streams.size(), kEndOfChain);
    p.mini.assign(streams.size(), false);
    // Mini sectors are handed out in directory order.
    std::uint64_t mini_count = 0;
    std::uint64_t regular_count = 0;
    for (int s : p.slots) {
        if (s < 0) continue;
        const std::uint64_t size = streams[s].data.size();
        p.mini[s] = size < kMiniStreamCutoff;
        if (!p.mini[s]) {
            regular_count += ceil_div(size, p.sector);
            continue;
        }
        if (size > 0) p.first[s] = static_cast<std::uint32_t>(mini_count);
        mini_count += ceil_div(size, kMiniSectorSize);
    }
    p.ministream_bytes = mini_count * kMiniSectorSize;
    p.ministream.count = ceil_div(p.ministream_bytes, p.sector);
    p.minifat.count = ceil_div(mini_count * 4, p.sector);
    p.dir.count = ceil_div(p.slots.size() * kEntrySize, p.sector);
    const std::uint64_t data_sectors =
        p.dir.count + p.minifat.count + p.ministream.count + regular_count;
    size_fat(p, data_sectors);
    p.total = data_sectors + p.fat.count + p.difat.count;
    if (p.total >= 0xFFFFFFFA) throw std::length_error("compound file too large");

    std::uint64_t next = 0;
    for (Region* r : {&p.fat, &p.difat, &p.dir, &p.minifat, &p.ministream}) {
        r->first = next;
        next += r->count;
    }
    for (int s : p.slots) {
        if (s < 0 || p.mini[s]) continue;
        p.first[s] = static_cast<std::uint32_t>(next);
        next += ceil_div(streams[s].data.size(), p.sector);
    }
    return p;
}

std::vector<std::uint32_t> build_fat(const Plan& p, const std::vector<Stream>& streams) {
    std::vector<std::uint32_t> fat(p.fat.count * p.per_sector(), kFreeSect);
    for (std::uint64_t i = 0; i < p.fat.count; ++i) fat[p.fat.first + i] = kFatSect;
    for (std::uint64_t i = 0; i < p.difat.count; ++i) fat[p.difat.first + i] = kDifSect;
    for (const Region* r : {&p.dir, &p.minifat, &p.ministream})
        chain(fat, static_cast<std::uint32_t>(r->first), r->count);
    for (std::size_t s = 0; s < streams.size(); ++s)
        if (!p.mini[s] && !streams[s].data.empty())
            chain(fat, p.first[s], ceil_div(streams[s].data.size(), p.sector));
    return fat;
}

std::vector<std::uint32_t> build_minifat(const Plan& p, const std::vector<Stream>& streams) {
    std::vector<std::uint32_t> minifat(p.minifat.count * p.per_sector(), kFreeSect);
    for (std::size_t s = 0; s < streams.size(); ++s)
        if (p.mini[s] && !streams[s].data.empty())
            chain(minifat, p.first[s], ceil_div(streams[s].data.size(), kMiniSectorSize));
    return minifat;
}

void store_header(std::uint8_t* h, const Plan& p) {
    const std::uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(h, signature, sizeof signature);
    store_u16(h + 24, 0x003E);  // minor version
    store_u16(h + 26, static_cast<std::uint16_t>(p.version));
    store_u16(h + 28, 0xFFFE);  // little-endian
    store_u16(h + 30, p.version == 3 ? 9 : 12);
    store_u16(h + 32, 6);  // 64-byte mini sectors
    // Version 3 leaves the directory sector count at zero.
    store_u32(h + 40, p.version == 3 ? 0 : static_cast<std::uint32_t>(p.dir.count));
    store_u32(h + 44, static_cast<std::uint32_t>(p.fat.count));
    store_u32(h + 48, p.dir.start());
    store_u32(h + 56, kMiniStreamCutoff);
    store_u32(h + 60, p.minifat.start());
    store_u32(h + 64, static_cast<std::uint32_t>(p.minifat.count));
    store_u32(h + 68, p.difat.start());
    store_u32(h + 72, static_cast<std::uint32_t>(p.difat.count));
    for (std::uint32_t i = 0; i < kHeaderDifat; ++i)
        store_u32(h + 76 + 4 * i,
                  i < p.fat.count ? static_cast<std::uint32_t>(p.fat.first + i) : kFreeSect);
}

// Each DIFAT sector lists the FAT sectors past the header's, then names the next DIFAT sector.
void store_difat(std::uint8_t* at, const Plan& p) {
    const std::uint32_t per = p.per_sector();
    std::uint64_t listed = kHeaderDifat;
    for (std::uint64_t d = 0; d < p.difat.count; ++d) {
        std::uint8_t* sec = at + d * p.sector;
        for (std::uint32_t i = 0; i + 1 < per; ++i, ++listed)
            store_u32(sec + 4 * i, listed < p.fat.count
                                       ? static_cast<std::uint32_t>(p.fat.first + listed)
                                       : kFreeSect);
        const bool last = d + 1 == p.difat.count;
        store_u32(sec + 4 * (per - 1),
                  last ? kEndOfChain : static_cast<std::uint32_t>(p.difat.first + d + 1));
    }
}

void store_table(std::uint8_t* at, const std::vector<std::uint32_t>& table) {
    for (std::size_t i = 0; i < table.size(); ++i) store_u32(at + 4 * i, table[i]);
}

// Directory entries in slot order; the streams hang below the root as a red-black tree.
std::vector<DirEntry> directory_entries(const Plan& p, const std::vector<Stream>& streams,
                                        const std::vector<std::u16string>& names,
                                        std::vector<TreeNode>& nodes) {
    std::vector<DirEntry> entries(p.dir.count * p.sector / kEntrySize);
    std::vector<std::uint32_t> sorted;
    for (std::size_t id = 0; id < p.slots.size(); ++id) {
        const int s = p.slots[id];
        if (s == kRootSlot) {
            entries[id] = {u"Root Entry", 5, kNoStream, p.ministream.start(), p.ministream_bytes};
        } else if (s >= 0) {
            entries[id] = {names[s], 2, kNoStream, p.first[s], streams[s].data.size()};
            sorted.push_back(static_cast<std::uint32_t>(id));
        }
    }
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
        return compare_directory_names(entries[a].name, entries[b].name) < 0;
    });
    int full_levels = 0;
    while ((std::size_t{2} << full_levels) - 1 <= sorted.size()) ++full_levels;
    nodes.assign(entries.size(), TreeNode{});
    entries[0].child = build_tree(sorted, 0, sorted.size(), 0, full_levels, nodes);
    return entries;
}

void fill_layout(const Plan& p, CfbLayout& layout) {
    auto sectors = [](const Region& r) {
        std::vector<std::uint32_t> v;
        for (std::uint64_t i = 0; i < r.count; ++i)
            v.push_back(static_cast<std::uint32_t>(r.first + i));
        return v;
    };
    layout.sector_size = p.sector;
    layout.fat_sectors = sectors(p.fat);
    layout.difat_sectors = sectors(p.difat);
    layout.directory_sectors = sectors(p.dir);
    layout.minifat_sectors = sectors(p.minifat);
    layout.ministream_sectors = sectors(p.ministream);
    layout.entry.assign(p.first.size(), kNoStream);
    for (std::size_t id = 0; id < p.slots.size(); ++id)
        if (p.slots[id] >= 0) layout.entry[p.slots[id]] = static_cast<std::uint32_t>(id);
    layout.in_mini_stream = p.mini;
    layout.first_sector = p.first;
}

}  // namespace

std::vector<std::uint8_t> write_compound_file(const std::vector<Stream>& streams,
                                              const CfbOptions& o, CfbLayout* layout) {
    if (o.version != 3 && o.version != 4)
        throw std::invalid_argument("compound file version must be 3 or 4");
    const std::vector<std::u16string> names = checked_names(streams);
    const Plan p = plan_sectors(streams, o);

    std::vector<std::uint8_t> out((p.total + 1) * p.sector, 0);
    auto at = [&](std::uint64_t sec) { return out.data() + (sec + 1) * p.sector; };
    store_header(out.data(), p);
    store_difat(at(p.difat.first), p);
    store_table(at(p.fat.first), build_fat(p, streams));
    store_table(at(p.minifat.first), build_minifat(p, streams));
    for (std::size_t s = 0; s < streams.size(); ++s) {
        const auto& data = streams[s].data;
        if (data.empty()) continue;
        std::uint8_t* dst =
            p.mini[s] ? at(p.ministream.first) + std::uint64_t{p.first[s]} * kMiniSectorSize
                      : at(p.first[s]);
        std::memcpy(dst, data.data(), data.size());
    }
    std::vector<TreeNode> nodes;
    const std::vector<DirEntry> entries = directory_entries(p, streams, names, nodes);
    for (std::size_t id = 0; id < entries.size(); ++id)
        store_entry(at(p.dir.first) + id * kEntrySize, entries[id], nodes[id]);

    if (layout) fill_layout(p, *layout);
    return out;
}

}  // namespace testsupport
