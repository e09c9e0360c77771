// Opens arbitrary bytes as a workbook and reads every row of every sheet, every byte of every
// text and every sheet name included: taking only a text's size would let an over-read pass.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "xls/workbook.h"

namespace {

struct Hash {
    std::uint64_t value = 14695981039346656037ull;
    void add(std::string_view bytes) {
        for (const char c : bytes)
            value = (value ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    void add(double number) {
        char bytes[sizeof number];
        std::memcpy(bytes, &number, sizeof number);
        add(std::string_view(bytes, sizeof bytes));
    }
};

// Where the hash goes, so that none of the reading is optimised away.
volatile std::uint64_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto workbook = xls::XlsWorkbook::from_bytes(std::span<const std::uint8_t>(data, size));
    if (!workbook) return 0;
    Hash hash;
    for (const auto& name : workbook->sheet_names()) hash.add(name);
    for (std::size_t s = 0; s < workbook->sheet_count(); ++s) {
        auto rows = workbook->rows(s);
        if (!rows) continue;
        while (const sheet::Row* row = (*rows)->next()) {
            hash.add(static_cast<double>(row->index));
            for (const sheet::Cell& cell : row->cells) {
                hash.add(static_cast<double>(cell.kind));
                hash.add(cell.number);
                hash.add(cell.text);
            }
        }
    }
    g_sink = hash.value;
    return 0;
}
