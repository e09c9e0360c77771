// Opens arbitrary bytes as a zipped XML workbook and reads every cell of every sheet, hashing
// every byte of every text so that no read can be left out. The byte scans under the reader run
// on the bytes too, every version this processor has against the plain one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "scan.h"
#include "xlsx/workbook.h"

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    return (h ^ v) * 0x100000001B3ull;
}

std::uint64_t hash_text(std::uint64_t h, std::string_view s) {
    for (char c : s) h = mix(h, static_cast<unsigned char>(c));
    return h;
}

// The bytes as one text and as a part cut in two pieces at a point they choose.
void compare_scans(const std::uint8_t* data, std::size_t size) {
    const auto utf8 = xlsx::utf8_check_versions();
    const auto crc = xlsx::crc32_versions();
    const auto disallowed = xlsx::disallowed_scan_versions();
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    const auto scan_in_two = [&](xlsx::DisallowedScan* scan) {
        int lead = 0;
        char32_t c = 0;
        const std::ptrdiff_t first = scan(data, cut, lead, c);
        if (first != static_cast<std::ptrdiff_t>(cut)) return std::pair{first, c};
        const std::ptrdiff_t second = scan(data + cut, size - cut, lead, c);
        return std::pair{static_cast<std::ptrdiff_t>(cut) + second, c};
    };
    const auto want = scan_in_two(disallowed.front().run);
    for (const auto& v : sheet::runnable(disallowed))
        if (scan_in_two(v.run) != want) __builtin_trap();
    const auto* text = reinterpret_cast<const char*>(data);
    const auto end_tag = xlsx::end_tag_scan_versions();
    for (const auto& v : sheet::runnable(end_tag))
        if (v.run(text, size) != end_tag.front().run(text, size)) __builtin_trap();
    for (const auto& v : sheet::runnable(utf8))
        if (v.run(data, size) != utf8.front().run(data, size)) __builtin_trap();
    for (const auto& v : sheet::runnable(crc))
        if (v.run(v.run(0, data, cut), data + cut, size - cut) != crc.front().run(0, data, size))
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    compare_scans(data, size);
    auto book = xlsx::XlsxWorkbook::from_bytes(std::span<const std::uint8_t>(data, size));
    if (!book) return 0;
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const auto& name : (*book)->sheet_names()) h = hash_text(h, name);
    for (std::size_t s = 0; s < (*book)->sheet_names().size(); ++s) {
        auto rows = (*book)->rows(s);
        if (!rows) continue;
        while (const sheet::Row* row = (*rows)->next()) {
            h = mix(h, row->index);
            for (const sheet::Cell& cell : row->cells) {
                std::uint64_t bits;
                std::memcpy(&bits, &cell.number, sizeof bits);
                h = hash_text(mix(mix(h, static_cast<std::uint64_t>(cell.kind)), bits), cell.text);
            }
        }
    }
    // Never true; the compiler cannot know that, so every read above must happen.
    if (h == 0x1234567887654321ull) __builtin_trap();
    return 0;
}
