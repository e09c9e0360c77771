/*
 * Picks the reader for a workbook from its extension alone, chooses the default workbook in a
 * folder, and opens one sheet as several row readers kept together with their book; a failed open
 * or split goes back to the caller as the error it gave.
 */
#include "checking/workbook_source.h"

#include <string>
#include <system_error>
#include <utility>

#include "sheet/side_by_side.h"
#include "xls/workbook.h"
#include "xlsx/workbook.h"

namespace checking {

namespace {

// The format follows the name: a zipped XML workbook saved under an .xls name is not read as
// one, and says so.
bool named_as_zipped_xml(const std::filesystem::path& path) {
    std::u8string extension = path.extension().u8string();
    // Folds ASCII letters only, whatever the locale, so "A.XLSX" gives ".xlsx" and matches.
    for (char8_t& c : extension)
        if (c >= u8'A' && c <= u8'Z') c = static_cast<char8_t>(c - u8'A' + u8'a');
    return extension == u8".xlsx" || extension == u8".xlsm";
}

bool entry_exists(const std::filesystem::path& path) {
    // Does not follow links, so a dangling link counts as an entry; a failed lookup counts as none
    // instead of throwing.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

sheet::Result<std::unique_ptr<sheet::Book>> open_workbook(const std::filesystem::path& path) {
    if (named_as_zipped_xml(path)) {
        auto workbook = xlsx::XlsxWorkbook::open(path);
        if (!workbook) return workbook.error();
        return std::unique_ptr<sheet::Book>(std::move(*workbook));
    }
    sheet::Result<xls::XlsWorkbook> workbook = xls::XlsWorkbook::open(path);
    if (!workbook) return workbook.error();
    return std::unique_ptr<sheet::Book>(std::make_unique<xls::XlsWorkbook>(std::move(*workbook)));
}

std::filesystem::path default_workbook(const std::filesystem::path& folder) {
    const std::filesystem::path legacy = folder / u8"data_check.xls";
    const std::filesystem::path zipped = folder / u8"data_check.xlsx";
    // The .xls name wins when both exist and also when neither does, so a later open error names
    // that file.
    return !entry_exists(legacy) && entry_exists(zipped) ? zipped : legacy;
}

sheet::Result<SheetParts> open_sheet_parts(const std::filesystem::path& path, std::size_t index,
                                           std::size_t parts) {
    auto book = open_workbook(path);
    if (!book) return book.error();
    // Zero asks for one part per core.
    if (parts == 0) parts = sheet::core_count();
    auto readers = (*book)->row_parts(index, parts);
    if (!readers) return readers.error();
    // Moving the pointer leaves the book at its address, so readers that refer to it stay valid.
    return SheetParts{std::move(*book), std::move(*readers)};
}

}  // namespace checking
