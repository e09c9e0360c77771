#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checking/full_check.h"
#include "reports/check_report.h"
#include "reports/report_file.h"
#include "reports/summary.h"

// The results page: one self-contained HTML file that shows each finding with the news text
// marked where the company name, the entity words and the stock code occur, and the mark counts
// as a table and a chart. It makes no request and reads without JavaScript.
namespace reports {

inline constexpr char8_t kCheckPageName[] = u8"检查结果.html";

// What a row with a finding held, as the page shows it: column D (the news text) and column E
// (the annotation record), each as cell_text reads it.
struct RowTexts {
    std::size_t row = 0;  // 1-based, as in a finding
    std::string news;
    std::string record;
};

// Reads columns D and E of every row that has a finding, in row order: the findings hold only
// what was wrong, and most of them neither the record nor the news text the page marks it in.
// Empty when the workbook cannot be read again.
std::vector<RowTexts> read_finding_rows(const checking::CheckResult& result,
                                        const std::filesystem::path& workbook,
                                        std::size_t sheet_index);

// Now as the page says when a workbook was checked: "2026-05-01 08:30:00 UTC".
std::string checked_at_now();

// Puts out the page as it is made. `rows` (in row order) gives the texts of the findings' rows;
// a finding without them shows what was wrong without the marked text. The page opens showing
// the lists in `shown` (the window's selections; every list unless told otherwise), with or
// without its script; an address ending in #kinds=format,stock chooses instead.
void render_check_page(ReportOutput& out, const checking::CheckResult& result,
                       std::span<const RowTexts> rows, const std::filesystem::path& workbook,
                       std::string_view checked_at, const CheckSelections& shown = {});
// The same as one string.
std::string render_check_page(const checking::CheckResult& result, std::span<const RowTexts> rows,
                              const std::filesystem::path& workbook, std::string_view checked_at,
                              const CheckSelections& shown = {});

// The page of a workbook just checked: its finding rows read again, checked now.
void check_page(ReportOutput& out, const checking::CheckResult& result,
                const std::filesystem::path& workbook, std::size_t sheet_index,
                const CheckSelections& shown = {});

// Writes dir/检查结果.html as it is made and opens it; refuses a name that leads to the
// workbook. When memory runs out while it is made, the page of a workbook too large is written
// instead. The page starts showing the lists in `shown`, so the plain file is enough to open: not
// every desktop's opener keeps a #fragment of a file address.
WriteOutcome write_check_page(const checking::CheckResult& result, std::size_t sheet_index,
                              const std::filesystem::path& dir,
                              const std::filesystem::path& workbook, const Opener& opener,
                              const CheckSelections& shown = {});

// The page of many workbooks: a line each (rows, findings per kind, readable or why not) that
// links to its page in its report folder, `out_dir` being where the index goes.
std::string render_page_index(const std::vector<WorkbookSummary>& workbooks,
                              const std::filesystem::path& out_dir);

}  // namespace reports
