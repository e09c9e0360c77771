// Opens arbitrary bytes as a workbook and reads every cell of every sheet.
#include <cstddef>
#include <cstdint>
#include <span>

#include "xls/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto workbook = xls::Workbook::from_bytes(std::span<const std::uint8_t>(data, size));
    if (!workbook) return 0;
    std::size_t checksum = 0;
    std::vector<xls::Cell> row;
    for (std::size_t s = 0; s < workbook->sheet_count(); ++s) {
        auto sheet = workbook->sheet(s);
        if (!sheet) continue;
        for (std::size_t r = 0; r < sheet->row_count(); ++r) {
            sheet->read_row(r, row);
            for (const auto& cell : row)
                checksum += cell.text.size() + static_cast<std::size_t>(cell.kind);
        }
        checksum += sheet->cell(0, 0).text.size();
    }
    for (const auto& name : workbook->sheet_names()) checksum += name.size();
    return checksum == 1 ? 0 : 0;
}
