/*
 * Reads the first sheet row by row and sums text sizes and numbers, so that every cell is really
 * used. The path overload opens an .xls workbook and hands it to the Book overload; any failure
 * ends the process.
 */
#include "read_every_cell.h"

#include <cstdio>
#include <cstdlib>

#include "xls/workbook.h"

namespace bench {

std::size_t read_every_cell(const std::filesystem::path& path) {
    auto workbook = xls::XlsWorkbook::open(path);
    if (!workbook) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.string().c_str(),
                     workbook.error().message.c_str());
        std::exit(2);
    }
    return read_every_cell(*workbook);
}

std::size_t read_every_cell(const sheet::Book& book) {
    auto rows = book.rows(0);
    if (!rows) {
        std::fprintf(stderr, "cannot read the first sheet: %s\n", rows.error().message.c_str());
        std::exit(2);
    }
    std::size_t touched = 0;
    while (const sheet::Row* row = (*rows)->next())
        for (const sheet::Cell& c : row->cells)
            touched += c.text.size() + static_cast<std::size_t>(c.number);
    // next() returns null both at the end and when the sheet breaks off, so only this test tells
    // them apart.
    if ((*rows)->error()) {
        std::fprintf(stderr, "the first sheet breaks off: %s\n", (*rows)->error()->message.c_str());
        std::exit(2);
    }
    return touched;
}

}  // namespace bench
