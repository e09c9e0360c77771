#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xls/result.h"

namespace checking {

// Counts of one title, in the order 正, 中, 负, 异常.
using Counters = std::array<std::uint64_t, 4>;

struct DetailEntry {
    std::string title;
    Counters counts{};
};

struct CheckResult {
    // Set only in the failure form: the single list holding the open-failure line, and why the
    // workbook could not be read.
    std::optional<std::vector<std::string>> failure;
    std::optional<xls::Error> reason;
    std::vector<std::string> dataInform, errorList1, errorList2, errorList3, errorList4, errorList5;
    // The 87 table titles in table order, then further titles in the order first counted.
    std::vector<DetailEntry> detailList;

    bool failed() const { return failure.has_value(); }
};

// The line of the failure form.
inline constexpr std::string_view kOpenFailureLine = "打开失败，请检查data_check.xls是否存在";

// Reads every row of the sheet once, sorts faulty rows into the five error lists and counts
// the marks of the sound ones per title. The rows are judged in up to `parts` stretches side by
// side; 0 means one a core.
CheckResult mainCheck(const std::filesystem::path& excelName = u8"data_check.xls",
                      std::size_t pageNumber = 0, std::size_t parts = 0);

// Whether the company name occurs in the text (an empty name always does).
bool check_name(std::string_view text, std::string_view company);
// Whether every word occurs in the text; stops at the first missing one.
bool check_data(std::string_view text, const std::vector<std::string_view>& words);
// The tail of a stock-code line ("600001", " 未找到", " 长度错误") when the code is faulty,
// nothing when it is sound.
std::optional<std::string> check_number(std::string_view text, std::string_view code);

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
