// Opens arbitrary bytes as a zipped XML workbook and reads every cell of every sheet, hashing
// every byte of every text so that no read can be left out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "xlsx/workbook.h"

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    return (h ^ v) * 0x100000001B3ull;
}

std::uint64_t hash_text(std::uint64_t h, std::string_view s) {
    for (char c : s) h = mix(h, static_cast<unsigned char>(c));
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
