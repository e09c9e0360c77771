#include "checking/workbook_source.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "xls/workbook.h"

namespace checking {

xls::Result<std::unique_ptr<xls::Book>> open_workbook(const std::filesystem::path& path) {
    xls::Result<xls::Workbook> workbook = xls::Workbook::open(path);
    if (!workbook) return workbook.error();
    return std::unique_ptr<xls::Book>(std::make_unique<xls::Workbook>(std::move(*workbook)));
}

xls::Result<SheetParts> open_sheet_parts(const std::filesystem::path& path, std::size_t index,
                                         std::size_t parts) {
    auto book = open_workbook(path);
    if (!book) return book.error();
    if (parts == 0) parts = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    auto readers = (*book)->row_parts(index, parts);
    if (!readers) return readers.error();
    return SheetParts{std::move(*book), std::move(*readers)};
}

void run_side_by_side(std::size_t count, const std::function<void(std::size_t)>& judge) {
    std::vector<std::exception_ptr> thrown(count);
    const auto guarded = [&](std::size_t k) {
        try {
            judge(k);
        } catch (...) {
            thrown[k] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        for (std::size_t k = 1; k < count; ++k) threads.emplace_back(guarded, k);
        if (count > 0) guarded(0);
    }
    for (const std::exception_ptr& e : thrown)
        if (e) std::rethrow_exception(e);
}

}  // namespace checking
