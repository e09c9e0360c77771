#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "xls/result.h"

namespace checking {

// errorList01 starts with the subcategory text; ids and rows (errorList02) hold one entry per
// reported row, entry k belonging to errorList01[k + 1].
struct QueryResult {
    std::vector<std::string> errorList01;
    std::vector<std::string> ids;
    std::vector<std::string> rows;
};

// The workbook or its sheet could not be read: the message the report shows, and why.
struct QueryOpenFailure {
    std::string message = "打开失败";
    xls::Error reason;
};

using QueryOutcome = std::variant<QueryResult, QueryOpenFailure>;

// checkList: 正, 负, 中, 错误, each 1 for on. Lists the rows whose column G equals strinput and
// whose mark is wanted, and with 错误 on also the malformed records and abnormal marks.
// The rows are read in up to `parts` stretches side by side; 0 means one a core.
QueryOutcome printButtonData3(std::array<int, 4> checkList, std::string_view strinput,
                              const std::filesystem::path& excelName = u8"data_check.xls",
                              std::size_t pageNumber = 0, std::size_t parts = 0);

}  // namespace checking
