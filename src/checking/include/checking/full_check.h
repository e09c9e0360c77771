#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "checking/finding_texts.h"
#include "checking/findings.h"
#include "sheet/result.h"

namespace checking {

// The marks counted for one title.
struct TitleCounts {
    std::string title;
    MarkCounts counts;
};

struct CheckResult {
    // The workbook as named; the reports' failure line names its file.
    std::filesystem::path workbook = u8"data_check.xls";
    // Set when the workbook or its sheet could not be read; then nothing else is.
    std::optional<sheet::Error> reason;
    // What the findings' texts point into (a FindingTexts per stretch of the sheet); copies of
    // the result share it.
    std::shared_ptr<const void> texts;
    SheetNames sheets;
    std::size_t rows = 0;  // rows walked, the header row included
    // Each list's findings in row order, indexed by ListKind; list_table() says which kinds of
    // finding each one holds.
    std::array<std::vector<Finding>, kListKinds> lists;
    // The 87 table titles in table order, then further titles in the order first counted.
    std::vector<TitleCounts> title_counts;

    std::vector<Finding>& list(ListKind kind) { return lists[index(kind)]; }
    const std::vector<Finding>& list(ListKind kind) const { return lists[index(kind)]; }
    bool readable() const { return !reason.has_value(); }
};

// Reads every row of the sheet once, sorts faulty rows into the five lists and counts the marks
// of the sound ones per title. The rows are judged in up to `parts` stretches side by side; 0
// means one a core. Memory running out on the way gives the reason too_large_for_memory().
CheckResult check_workbook(const std::filesystem::path& path = u8"data_check.xls",
                           std::size_t sheet_index = 0, std::size_t parts = 0);

// The result for a workbook or sheet that could not be read: the workbook, the reason and the
// sheet asked for.
CheckResult failed_check(const std::filesystem::path& workbook, sheet::Error reason,
                         std::size_t sheet_index);

// Why a workbook is not checked, queried or reported on when memory runs out on the way.
sheet::Error too_large_for_memory();

// Whether the company name occurs in the text (an empty name always does).
bool check_name(std::string_view text, std::string_view company);
// Whether every word occurs in the text; stops at the first missing one.
bool check_data(std::string_view text, const std::vector<std::string_view>& words);
// What is wrong with the stock-code field, nothing when it is sound; its texts are views into
// the two given.
std::optional<StockCodeFault> check_number(std::string_view text, std::string_view code);
// The entity words of the finding that its news text lacks, as the check looked for them.
std::vector<std::string_view> missing_words(const WordsMissing& finding);

// The counts per title together with a title index, so counting a row is one hash lookup.
struct CountTable {
    std::vector<TitleCounts> entries;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index;
};
// A table seeded with the 87 names, each at zero.
CountTable make_count_table();
// Adds the mark to the title's counters (a new entry for a title outside the table); gives
// back the mark when it is abnormal (anything but "正", "中", "负", the empty mark included).
std::optional<std::string_view> count_mark(CountTable& table, std::string_view title,
                                           std::string_view mark);

}  // namespace checking
