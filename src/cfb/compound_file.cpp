/*
 * Opens a compound file and copies single streams out of it, treating each number in the file as
 * possibly damaged. The constructor checks the header, loads the FAT and then the directory, which
 * is itself reached through the FAT. A caller then looks up an entry with find_root_stream and
 * passes it to read_stream, which follows either the FAT or, for short streams, the mini FAT. The
 * mini stream and its table are loaded on the first short stream and kept for later ones. Damage
 * found on the way is reported by throwing through sheet::fail.
 */
#include "cfb/compound_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sheet/format_error.h"

namespace cfb {

namespace {

constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint32_t kMiniStreamCutoff = 4096;
constexpr std::uint32_t kHeaderFatEntries = 109;
constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t u32(const std::uint8_t* p) {
    // The top byte is made unsigned before the shift: as a plain int, a byte of 0x80 or more would
    // be shifted into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// The names looked for are ASCII, compared without regard to case.
bool iequals_ascii(std::u16string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Only A to Z are folded, so any other UTF-16 unit has to match exactly.
    const auto lower = [](char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

bool has_signature(std::span<const std::uint8_t> head) {
    // The length is tested first, so memcmp does not read past a head of fewer than 8 bytes.
    return head.size() >= 8 && std::memcmp(head.data(), kSignature, 8) == 0;
}

// The order matters: the sector size and count must be known before read_fat can bound and locate
// its sectors, and read_directory walks the FAT that read_fat leaves behind. source is held by
// reference and must outlive this object.
CompoundFile::CompoundFile(sheet::ByteSource& source) : source_(source) {
    const std::uint64_t file_size = source.size();
    if (file_size == 0) sheet::fail("the file is empty");
    std::uint8_t header[512];
    const std::size_t head_len = static_cast<std::size_t>(std::min<std::uint64_t>(512, file_size));
    source.read(0, header, head_len);
    // Tested before the length, so a short file of another kind is reported as another format and
    // not as a truncated compound file.
    if (!has_signature({header, head_len}))
        sheet::fail(sheet::ErrorKind::OtherFormat, "the file is no compound file");
    if (head_len < 512) sheet::fail("the file is truncated inside the compound-file header");
    if (u16(header + 0x1C) != 0xFFFE)
        sheet::fail("the compound-file header has a wrong byte-order mark");
    version_ = u16(header + 0x1A);
    const std::uint16_t shift = u16(header + 0x1E);
    if (shift != 9 && shift != 12)
        sheet::fail("unsupported compound-file sector size 2^" + std::to_string(shift));
    if (u16(header + 0x20) != 6) sheet::fail("unsupported compound-file mini sector size");
    sector_size_ = 1u << shift;
    header_size_ = sector_size_;  // version 4 pads its header to a whole 4096-byte sector
    if (file_size < header_size_)
        sheet::fail("the file is truncated inside the compound-file header");
    // Rounded up, so a short last sector counts. With 512-byte sectors a file of 1300 bytes has
    // 788 after the header, which gives (788 + 511) / 512 = 2 sectors, the second holding 276
    // bytes.
    sector_count_ = (file_size - header_size_ + sector_size_ - 1) / sector_size_;
    if (u32(header + 0x38) != kMiniStreamCutoff)
        sheet::fail("the compound-file header has a wrong mini stream cutoff");
    // Only noted here; read_mini_stream follows this chain when a small stream is first asked for.
    first_mini_fat_ = u32(header + 0x3C);
    mini_fat_count_ = u32(header + 0x40);

    read_fat({header, sizeof header});
    read_directory(u32(header + 0x30));
    // read_directory has made sure that entry 0 exists and is the root. This bound keeps a damaged
    // size from driving the allocation in read_mini_stream.
    if (entries_[0].size > file_size)
        sheet::fail("the mini stream claims more bytes than the file holds");
}

// Collects the sector numbers of a chain in order. A wanted of UINT64_MAX means to follow it to
// its end marker; any other value asks for exactly that many sectors, so a chain that ends sooner
// fails and links after the last wanted sector are not looked at.
std::vector<std::uint32_t> CompoundFile::chain(std::uint32_t start, const SectorTable& table,
                                               std::uint64_t table_limit, std::uint64_t wanted,
                                               const char* what) const {
    // Every sector may be visited once; a repeat means the chain loops.
    std::vector<bool> seen(table_limit, false);
    std::vector<std::uint32_t> out;
    std::uint32_t current = start;
    while (out.size() < wanted) {
        if (current == kEndOfChain || current == kFreeSector) {
            if (wanted == UINT64_MAX) break;
            sheet::fail(std::string(what) + " chain ends early: " + std::to_string(out.size()) +
                        " of " + std::to_string(wanted) + " sectors");
        }
        // table_limit guards seen and table.size() guards the lookup of the next link; the
        // caller's limit need not be the table's size, so both are tested.
        if (current > kMaxRegularSector || current >= table_limit || current >= table.size())
            sheet::fail(std::string(what) + " chain points to sector " + hex(current) +
                        " outside the file");
        if (seen[current])
            sheet::fail(std::string(what) + " chain loops at sector " + hex(current));
        seen[current] = true;
        out.push_back(current);
        current = table[current];
    }
    return out;
}

// out must have room for sectors.size() whole sectors. Each one lands at its place in the list,
// whatever its place in the file.
void CompoundFile::read_sectors_into(const std::vector<std::uint32_t>& sectors,
                                     std::uint8_t missing, std::uint8_t* out) {
    std::size_t i = 0;
    while (i < sectors.size()) {
        if (sectors[i] >= sector_count_)
            sheet::fail("sector " + hex(sectors[i]) + " lies beyond the end of the file");
        // Consecutive sectors are read in one go; writers put a FAT's sectors side by side.
        std::size_t j = i + 1;
        // A run stops before a number outside the file, so the next round of the outer loop meets
        // it first and reports it.
        while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1 && sectors[j] < sector_count_)
            ++j;
        // A writer that does not pad the file leaves its last sector short.
        const std::uint64_t at = header_size_ + std::uint64_t{sectors[i]} * sector_size_;
        const std::size_t wanted = (j - i) * sector_size_;
        // A sector below sector_count_ starts inside the file, so the subtraction cannot wrap. In
        // a file of 1300 bytes with 512-byte sectors, sectors 0 and 1 form one run at 512: 1024
        // bytes wanted, 788 there, 236 filled with missing.
        const std::size_t have =
            static_cast<std::size_t>(std::min<std::uint64_t>(wanted, source_.size() - at));
        std::uint8_t* dst = out + i * sector_size_;
        source_.read(at, dst, have);
        std::memset(dst + have, missing, wanted - have);
        i = j;
    }
}

std::vector<std::uint8_t> CompoundFile::read_sectors(const std::vector<std::uint32_t>& sectors,
                                                     std::uint8_t missing) {
    std::vector<std::uint8_t> bytes(sectors.size() * sector_size_);
    read_sectors_into(sectors, missing, bytes.data());
    return bytes;
}

SectorTable CompoundFile::read_table(const std::vector<std::uint32_t>& sectors) {
    // What a short last sector lacks reads as free sectors.
    sheet::LargeBuffer bytes(sectors.size() * sector_size_);
    read_sectors_into(sectors, 0xFF, bytes.data());
    return SectorTable(std::move(bytes));
}

// Gathers the numbers of the FAT's own sectors, up to 109 from the header and the rest from the
// DIFAT chain, then loads them as one table. Their order is kept, since a sector's place in the
// list decides which part of the file it maps.
void CompoundFile::read_fat(std::span<const std::uint8_t> header) {
    const std::uint32_t fat_count = u32(header.data() + 0x2C);
    std::uint32_t difat_next = u32(header.data() + 0x44);
    const std::uint32_t difat_count = u32(header.data() + 0x48);
    // One FAT sector maps sector_size / 4 sectors, so a file of this size needs no more.
    const std::uint32_t per_sector = sector_size_ / 4;
    // With 512-byte sectors one FAT sector maps 128 sectors, so a file of 1000 sectors needs at
    // most (1000 + 127) / 128 = 8.
    const std::uint64_t most = (sector_count_ + per_sector - 1) / per_sector;
    if (fat_count > most)
        sheet::fail("the header claims " + std::to_string(fat_count) +
                    " FAT sectors, but a file of this size needs at most " + std::to_string(most));
    if (difat_count > sector_count_)
        sheet::fail("the header claims " + std::to_string(difat_count) +
                    " DIFAT sectors, more than the file's " + std::to_string(sector_count_) +
                    " sectors");
    std::vector<std::uint32_t> fat_sectors;
    fat_sectors.reserve(fat_count);
    for (std::uint32_t i = 0; i < kHeaderFatEntries && fat_sectors.size() < fat_count; ++i)
        fat_sectors.push_back(u32(header.data() + 0x4C + 4 * i));
    std::vector<std::uint32_t> difat_seen;
    // The last number of a DIFAT block is the link to the next block. With 512-byte sectors that
    // leaves 127 entries, so a FAT of 200 sectors takes 109 from the header and 91 from one block.
    const std::uint32_t per_block = per_sector - 1;
    for (std::uint32_t n = 0; fat_sectors.size() < fat_count; ++n) {
        // Reached only while FAT sectors are still owed, so a chain that stops here is too short.
        // The range test also keeps an end marker from being read as a sector number.
        if (n >= difat_count || difat_next >= sector_count_)
            sheet::fail("the DIFAT lists " + std::to_string(fat_sectors.size()) + " of " +
                        std::to_string(fat_count) + " FAT sectors");
        if (std::find(difat_seen.begin(), difat_seen.end(), difat_next) != difat_seen.end())
            sheet::fail("DIFAT chain loops at sector " + hex(difat_next));
        difat_seen.push_back(difat_next);
        const auto block = read_sectors({difat_next}, 0xFF);
        for (std::uint32_t i = 0; i < per_block && fat_sectors.size() < fat_count; ++i)
            fat_sectors.push_back(u32(block.data() + 4 * i));
        difat_next = u32(block.data() + 4 * per_block);
    }
    // A FAT sector listed twice would make two parts of the table one.
    std::vector<std::uint32_t> sorted = fat_sectors;
    // A sorted copy brings equal numbers side by side; fat_sectors itself must keep its order for
    // read_table.
    std::sort(sorted.begin(), sorted.end());
    if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end())
        sheet::fail("the FAT lists sector " + hex(*twice) + " twice");
    fat_ = read_table(fat_sectors);
}

void CompoundFile::read_directory(std::uint32_t first) {
    // No length is given for the directory, so its chain is followed to the end marker; the loop
    // check in chain keeps that finite.
    auto sectors = chain(first, fat_, std::min<std::uint64_t>(fat_.size(), sector_count_),
                         UINT64_MAX, "directory");
    if (sectors.empty()) sheet::fail("the compound file has no directory");
    const auto bytes = read_sectors(sectors, 0x00);  // what is missing reads as unused entries
    // Both sector sizes are multiples of 128, so no entry is split, and a directory of one sector
    // already gives at least four entries.
    const std::size_t count = bytes.size() / 128;
    entries_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = bytes.data() + i * 128;
        DirectoryEntry& d = entries_[i];
        d.type = e[0x42];
        // The stored length is in bytes and counts the closing null: 18 bytes give 18 / 2 - 1 = 8
        // characters. The cap at 64 keeps the loop inside the name field, and a length of 0 or 1
        // gives an empty name.
        const std::uint16_t name_bytes = std::min<std::uint16_t>(u16(e + 0x40), 64);
        const std::size_t units = name_bytes >= 2 ? name_bytes / 2 - 1 : 0;
        for (std::size_t u = 0; u < units; ++u)
            d.name.push_back(static_cast<char16_t>(u16(e + 2 * u)));
        d.left = u32(e + 0x44);
        d.right = u32(e + 0x48);
        d.child = u32(e + 0x4C);
        d.start = u32(e + 0x74);
        // In version 3 only the low half counts; whatever stands in the upper four bytes is
        // ignored.
        d.size =
            version_ == 3 ? u32(e + 0x78) : (u32(e + 0x78) | std::uint64_t{u32(e + 0x7C)} << 32);
    }
    // Later code uses entries_[0] as the root without asking again.
    if (entries_[0].type != 5) sheet::fail("the compound file's root entry is missing");
}

namespace {

// Marks every entry of the sibling tree whose root is `first`; a visited mark keeps a damaged
// tree from looping.
void mark_tree(const std::vector<DirectoryEntry>& entries, std::uint32_t first,
               std::vector<bool>& seen, std::vector<std::uint32_t>& members) {
    // A stack of its own in place of recursion: a tree that has degenerated into a long list costs
    // heap memory, not call depth.
    std::vector<std::uint32_t> todo{first};
    while (!todo.empty()) {
        const std::uint32_t i = todo.back();
        todo.pop_back();
        // A link beyond the directory is skipped, and with it 0xFFFFFFFF, the format's mark for no
        // sibling.
        if (i >= entries.size() || seen[i]) continue;
        seen[i] = true;
        members.push_back(i);
        // Only siblings are followed, not child, so what lies inside a nested storage is not taken
        // for a member of this one.
        todo.push_back(entries[i].left);
        todo.push_back(entries[i].right);
    }
}

}  // namespace

// Looks in the root's own tree first and searches the whole directory only when that finds
// nothing. The pointer returned leads into entries_, so it is good only while this object lives;
// null means no such stream.
const DirectoryEntry* CompoundFile::find_root_stream(std::string_view name) const {
    std::vector<bool> seen(entries_.size(), false);
    std::vector<std::uint32_t> members;
    mark_tree(entries_, entries_[0].child, seen, members);
    // Names in a storage ignore case; two of one name would leave which one is meant open.
    const DirectoryEntry* found = nullptr;
    for (const std::uint32_t i : members) {
        if (entries_[i].type != 2 || !iequals_ascii(entries_[i].name, name)) continue;
        if (found) sheet::fail("the compound file holds two streams named " + std::string(name));
        found = &entries_[i];
    }
    if (found) return found;
    // Some writers leave the root's tree broken. Then any stream of that name will do, as long
    // as it does not belong to an embedded object's storage.
    std::vector<bool> nested(entries_.size(), false);
    // The trees of the storages share one set of marks, so an entry is expanded at most once
    // however many storages lead to it. The root has type 5 and is passed over here, which leaves
    // its direct streams unmarked.
    for (const DirectoryEntry& e : entries_) {
        if (e.type != 1) continue;
        members.clear();
        mark_tree(entries_, e.child, nested, members);
    }
    // The first match in directory order is taken; entry 0 is the root and is left out.
    for (std::size_t i = 1; i < entries_.size(); ++i)
        if (!nested[i] && entries_[i].type == 2 && iequals_ascii(entries_[i].name, name))
            return &entries_[i];
    return nullptr;
}

// out must hold entry.size bytes, and callers have checked that size against the file before
// allocating.
void CompoundFile::read_regular_stream(const DirectoryEntry& entry, std::uint8_t* out) {
    // The chain is followed as it is read, with no list of its sectors: a 50 MB stream has
    // a hundred thousand. Runs of consecutive sectors are read in one go; writers lay most
    // streams out in one run.
    const std::uint64_t limit = std::min<std::uint64_t>(fat_.size(), sector_count_);
    std::vector<bool> seen(limit, false);
    const std::uint64_t file_size = source_.size();
    std::uint64_t logical = 0;
    // The run waiting to be read: where it goes in out, where it starts in the file, and its
    // length. With 512-byte sectors, 2000 bytes in sectors 5, 6, 7 and 20 make two reads: 1536
    // bytes from 3072 to offset 0, then 464 bytes from 10752 to offset 1536.
    std::uint64_t run_logical = 0, run_physical = 0, run_length = 0;
    const auto read_run = [&] {
        // The last sector may be cut short by a writer that does not pad; the data must be there.
        if (run_physical + run_length > file_size)
            sheet::fail("the stream runs past the end of the file (truncated?)");
        source_.read(run_physical, out + run_logical, static_cast<std::size_t>(run_length));
    };
    std::uint32_t current = entry.start;
    std::uint64_t count = 0;
    while (logical < entry.size) {
        if (current == kEndOfChain || current == kFreeSector)
            sheet::fail("stream chain ends early: " + std::to_string(count) + " of " +
                        std::to_string((entry.size + sector_size_ - 1) / sector_size_) +
                        " sectors");
        if (current > kMaxRegularSector || current >= limit)
            sheet::fail("stream chain points to sector " + hex(current) + " outside the file");
        if (seen[current]) sheet::fail("stream chain loops at sector " + hex(current));
        seen[current] = true;
        ++count;
        const std::uint64_t physical = header_size_ + std::uint64_t{current} * sector_size_;
        // Only the last sector can give less than a whole one, and the loop ends after it, so a
        // run is not extended past a partial sector.
        const std::uint64_t length = std::min<std::uint64_t>(sector_size_, entry.size - logical);
        if (run_length > 0 && run_physical + run_length == physical) {
            run_length += length;
        } else {
            if (run_length > 0) read_run();
            run_logical = logical;
            run_physical = physical;
            run_length = length;
        }
        logical += length;
        current = fat_[current];
    }
    // The loop reads a run only when the next one begins, so the last is still waiting here. An
    // empty stream has none.
    if (run_length > 0) read_run();
}

// Loads the root entry's stream, which holds the small streams in 64-byte pieces and is itself
// stored in regular sectors, together with the mini FAT that links those pieces.
void CompoundFile::read_mini_stream() {
    // Set first, so the load is tried once. mini_stream_ is filled last and stays empty if the
    // root has no data or a step throws; read_small_stream tests for that.
    mini_stream_read_ = true;
    const DirectoryEntry& root = entries_[0];
    if (root.size == 0) return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(root.size));
    read_regular_stream(root, bytes.data());
    if (mini_fat_count_ > sector_count_)
        sheet::fail("the mini FAT claims more sectors than the file has");
    // A sector number that the FAT covers but the file does not reach is refused when read_table
    // reads it.
    mini_fat_ = read_table(chain(first_mini_fat_, fat_, fat_.size(), mini_fat_count_, "mini FAT"));
    mini_stream_ = std::move(bytes);
}

void CompoundFile::read_small_stream(const DirectoryEntry& entry, std::uint8_t* out) {
    if (!mini_stream_read_) read_mini_stream();
    if (mini_stream_.empty()) sheet::fail("a small stream has no mini stream to live in");
    // Rounded up so that a partial last mini sector can be used; the check in the loop then makes
    // sure that the bytes taken from it are there.
    const std::uint64_t mini_count = (mini_stream_.size() + kMiniSectorSize - 1) / kMiniSectorSize;
    const std::uint64_t needed = (entry.size + kMiniSectorSize - 1) / kMiniSectorSize;
    const auto sectors =
        chain(entry.start, mini_fat_, std::min<std::uint64_t>(mini_fat_.size(), mini_count), needed,
              "mini stream");
    std::uint64_t done = 0;
    for (const std::uint32_t m : sectors) {
        const std::uint64_t at = std::uint64_t{m} * kMiniSectorSize;
        // A stream of 100 bytes needs two mini sectors and takes 64 bytes from the first and 36
        // from the second.
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(kMiniSectorSize, entry.size - done));
        if (at + take > mini_stream_.size())
            sheet::fail("a small stream runs past the mini stream");
        std::memcpy(out + done, mini_stream_.data() + at, take);
        done += take;
    }
}

// Both size checks come before the allocation, so a damaged entry cannot ask for more memory than
// the file has bytes.
sheet::LargeBuffer CompoundFile::read_stream(const DirectoryEntry& entry) {
    if (entry.size > source_.size())
        sheet::fail("the stream claims " + std::to_string(entry.size) +
                    " bytes but the file holds " + std::to_string(source_.size()));
    if (entry.size > UINT32_MAX)
        sheet::fail(sheet::ErrorKind::TooLarge, "the workbook stream is larger than 4 GiB");
    sheet::LargeBuffer bytes(static_cast<std::size_t>(entry.size));
    // The size alone decides where a stream lives: 4095 bytes are looked up in the mini stream,
    // 4096 in regular sectors. Taking the wrong table would read start as a sector number of the
    // other kind.
    if (entry.size < kMiniStreamCutoff)
        read_small_stream(entry, bytes.data());
    else
        read_regular_stream(entry, bytes.data());
    return bytes;
}

}  // namespace cfb
