#pragma once

// Just enough of a compound-file reader to check what the writer made. Test-only; throws
// std::runtime_error on anything it does not expect.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/biff_records.h"
#include "support/compound_file_writer.h"

namespace testsupport::check {

using Bytes = std::vector<std::uint8_t>;

inline std::uint16_t u16_at(const Bytes& b, std::size_t at) {
    if (at + 2 > b.size()) throw std::runtime_error("read past the end");
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

inline std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    return u16_at(b, at) | static_cast<std::uint32_t>(u16_at(b, at + 2)) << 16;
}

inline std::uint64_t u64_at(const Bytes& b, std::size_t at) {
    return u32_at(b, at) | static_cast<std::uint64_t>(u32_at(b, at + 4)) << 32;
}

struct DirEntryView {
    std::u16string name;
    std::uint8_t type = 0;
    bool black = false;
    std::uint32_t left = 0, right = 0, child = 0, start = 0;
    std::uint64_t size = 0;
};

struct CfbView {
    const Bytes* file = nullptr;
    std::uint32_t sector = 0;
    std::vector<std::uint32_t> fat_sectors;  // as listed by the header and DIFAT sectors
    std::vector<std::uint32_t> fat;
    std::vector<std::uint32_t> minifat;
    std::vector<DirEntryView> dir;
    Bytes ministream;

    std::size_t offset(std::uint32_t s) const { return (std::size_t{s} + 1) * sector; }

    // A chain's sectors; a loop or a sector outside the table throws.
    std::vector<std::uint32_t> chain(const std::vector<std::uint32_t>& table,
                                     std::uint32_t start) const {
        std::vector<std::uint32_t> out;
        while (start != kEndOfChain) {
            if (start >= table.size() || out.size() > table.size())
                throw std::runtime_error("broken sector chain");
            out.push_back(start);
            start = table[start];
        }
        return out;
    }

    Bytes read_chain(std::uint32_t start, std::size_t size) const {
        Bytes out;
        for (std::uint32_t s : chain(fat, start))
            out.insert(out.end(), file->begin() + offset(s), file->begin() + offset(s) + sector);
        if (out.size() < size) throw std::runtime_error("chain shorter than its stream");
        out.resize(size);
        return out;
    }

    const DirEntryView* find(std::u16string_view name) const {
        for (const auto& e : dir)
            if (e.type == 2 && compare_directory_names(e.name, name) == 0) return &e;
        return nullptr;
    }

    Bytes stream(std::u16string_view name) const {
        const DirEntryView* e = find(name);
        if (!e) throw std::runtime_error("no such stream");
        if (e->size >= kMiniStreamCutoff) return read_chain(e->start, e->size);
        Bytes out;
        for (std::uint32_t m : chain(minifat, e->start))
            out.insert(out.end(), ministream.begin() + m * 64, ministream.begin() + m * 64 + 64);
        if (out.size() < e->size) throw std::runtime_error("mini chain shorter than its stream");
        out.resize(e->size);
        return out;
    }
};

inline CfbView read_cfb(const Bytes& f) {
    CfbView v;
    v.file = &f;
    v.sector = 1u << u16_at(f, 30);
    const std::uint32_t per = v.sector / 4;
    const std::uint32_t fat_count = u32_at(f, 44);
    for (std::uint32_t i = 0; i < 109 && i < fat_count; ++i)
        v.fat_sectors.push_back(u32_at(f, 76 + 4 * i));
    std::uint32_t difat = u32_at(f, 68);
    for (std::uint32_t d = 0; d < u32_at(f, 72); ++d) {
        for (std::uint32_t i = 0; i + 1 < per && v.fat_sectors.size() < fat_count; ++i)
            v.fat_sectors.push_back(u32_at(f, v.offset(difat) + 4 * i));
        difat = u32_at(f, v.offset(difat) + 4 * (per - 1));
    }
    for (std::uint32_t s : v.fat_sectors)
        for (std::uint32_t i = 0; i < per; ++i) v.fat.push_back(u32_at(f, v.offset(s) + 4 * i));
    for (std::uint32_t s : v.chain(v.fat, u32_at(f, 48)))
        for (std::uint32_t i = 0; i < v.sector / 128; ++i) {
            const std::size_t at = v.offset(s) + 128 * i;
            DirEntryView e;
            const std::uint16_t name_bytes = u16_at(f, at + 64);
            for (std::uint16_t k = 0; k + 2 < name_bytes; k += 2)
                e.name.push_back(static_cast<char16_t>(u16_at(f, at + k)));
            e.type = f[at + 66];
            e.black = f[at + 67] == 1;
            e.left = u32_at(f, at + 68);
            e.right = u32_at(f, at + 72);
            e.child = u32_at(f, at + 76);
            e.start = u32_at(f, at + 116);
            e.size = u64_at(f, at + 120);
            v.dir.push_back(e);
        }
    const std::uint32_t minifat_start = u32_at(f, 60);
    if (minifat_start != kEndOfChain)
        for (std::uint32_t s : v.chain(v.fat, minifat_start))
            for (std::uint32_t i = 0; i < per; ++i)
                v.minifat.push_back(u32_at(f, v.offset(s) + 4 * i));
    if (!v.dir.empty() && v.dir[0].start != kEndOfChain)
        v.ministream = v.read_chain(v.dir[0].start, v.dir[0].size);
    return v;
}

}  // namespace testsupport::check
