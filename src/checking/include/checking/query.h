#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checking/finding_texts.h"
#include "checking/findings.h"
#include "sheet/result.h"

namespace checking {

// The four selections of the query panel, on or off: the marks wanted, and whether malformed
// records and abnormal marks are listed too.
struct MarkSelections {
    bool positive = false;  // 正
    bool negative = false;  // 负
    bool neutral = false;   // 中
    bool errors = false;    // 错误
};

struct QueryResult {
    // Set when the workbook or its sheet could not be read; then no row was read.
    std::optional<sheet::Error> reason;
    std::string title;     // the subcategory asked for, unaltered
    SheetNames sheets;     // the workbook's sheets and the one read
    std::size_t rows = 0;  // rows walked, the header row included
    // The reported rows in row order: format errors, marked rows, records that are not text.
    std::vector<Finding> findings;
    // What the findings' texts point into (a FindingTexts per stretch of the sheet); copies of
    // the result share it.
    std::shared_ptr<const void> texts;

    bool readable() const { return !reason.has_value(); }
};

// Lists the rows whose column G equals the title and whose mark is wanted, and with errors on
// also the malformed records and abnormal marks. The rows are read in up to `parts` stretches
// side by side; 0 means one a core. Memory running out on the way gives the reason
// too_large_for_memory().
QueryResult query_subcategory(MarkSelections wanted, std::string_view title,
                              const std::filesystem::path& path = u8"data_check.xls",
                              std::size_t sheet_index = 0, std::size_t parts = 0);

// The result for a workbook or sheet that could not be read: the reason, the title and the sheet
// asked for.
QueryResult failed_query(sheet::Error reason, std::string_view title, std::size_t sheet_index);

}  // namespace checking
