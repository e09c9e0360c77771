#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "checking/findings.h"
#include "sheet/result.h"

namespace checking {

struct DetailEntry {
    std::string title;
    MarkCounts counts;
};

struct CheckResult {
    // Set when the workbook or its sheet could not be read; then nothing else is.
    std::optional<sheet::Error> reason;
    SheetNames dataInform;
    std::size_t rows = 0;  // rows walked, the header row included
    // In row order: format errors, company names, entity words and abnormal marks mixed, stock
    // codes, rows broken off.
    std::vector<Finding> errorList1, errorList2, errorList3, errorList4, errorList5;
    // The 87 table titles in table order, then further titles in the order first counted.
    std::vector<DetailEntry> detailList;

    bool readable() const { return !reason.has_value(); }
};

// Reads every row of the sheet once, sorts faulty rows into the five error lists and counts
// the marks of the sound ones per title. The rows are judged in up to `parts` stretches side by
// side; 0 means one a core.
CheckResult mainCheck(const std::filesystem::path& excelName = u8"data_check.xls",
                      std::size_t pageNumber = 0, std::size_t parts = 0);

// Whether the company name occurs in the text (an empty name always does).
bool check_name(std::string_view text, std::string_view company);
// Whether every word occurs in the text; stops at the first missing one.
bool check_data(std::string_view text, const std::vector<std::string_view>& words);
// What is wrong with the stock-code field, nothing when it is sound.
std::optional<StockCodeFault> check_number(std::string_view text, std::string_view code);

// detailList together with a title index, so counting a row is one hash lookup.
struct DetailTable {
    std::vector<DetailEntry> entries;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index;
};
// A table seeded with the 87 names, each at zero.
DetailTable make_detail_table();
// Adds the mark to the title's counters (a new entry for a title outside the table); gives
// back the mark when it is abnormal (anything but "正", "中", "负", the empty mark included).
std::optional<std::string_view> count_detail(DetailTable& detailList, std::string_view title,
                                             std::string_view mark);

}  // namespace checking
