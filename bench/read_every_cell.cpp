#include "read_every_cell.h"

#include <cstdio>
#include <cstdlib>

#include "xls/workbook.h"

namespace bench {

std::size_t read_every_cell(const std::filesystem::path& path) {
    auto workbook = xls::Workbook::open(path);
    auto rows = workbook ? workbook->rows(0)
                         : xls::Result<std::unique_ptr<xls::RowReader>>(workbook.error());
    if (!rows) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.string().c_str(),
                     rows.error().message.c_str());
        std::exit(2);
    }
    std::size_t touched = 0;
    while (const xls::Row* row = (*rows)->next())
        for (const xls::Cell& c : row->cells)
            touched += c.text.size() + static_cast<std::size_t>(c.number);
    return touched;
}

}  // namespace bench
