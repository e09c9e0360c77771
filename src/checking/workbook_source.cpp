#include "checking/workbook_source.h"

#include <utility>

#include "xls/workbook.h"

namespace checking {

xls::Result<std::unique_ptr<xls::Book>> open_workbook(const std::filesystem::path& path) {
    xls::Result<xls::Workbook> workbook = xls::Workbook::open(path);
    if (!workbook) return workbook.error();
    return std::unique_ptr<xls::Book>(std::make_unique<xls::Workbook>(std::move(*workbook)));
}

xls::Result<SheetSource> open_sheet(const std::filesystem::path& path, std::size_t index) {
    auto book = open_workbook(path);
    if (!book) return book.error();
    auto rows = (*book)->rows(index);
    if (!rows) return rows.error();
    return SheetSource{std::move(*book), std::move(*rows)};
}

}  // namespace checking
