#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checking/findings.h"
#include "sheet/result.h"

// What a call on many workbooks says at its end: a line per workbook.
namespace reports {

inline constexpr char8_t kSummaryJsonName[] = u8"summary.json";
// The results pages' index, which links each workbook's page.
inline constexpr char8_t kPageIndexName[] = u8"index.html";
// Every name the summary takes in the report directory, which no workbook's folder may take.
inline constexpr std::array<std::u8string_view, 2> kSummaryNames = {kSummaryJsonName,
                                                                    kPageIndexName};

struct WorkbookSummary {
    std::filesystem::path workbook;  // as named
    std::filesystem::path reports;   // the folder its reports went to
    std::optional<sheet::Error> reason;
    std::size_t rows = 0;
    std::array<std::size_t, checking::kFindingKinds> findings{};  // by FindingKind
    std::optional<std::string> report_error;  // why its report could not be written
    int status = 0;
};

// The summary document: the command ("check", "stats", "query"), the highest status, and per
// workbook in the order given, its findings of the kinds its reports list.
std::string summary_json(std::string_view command, std::span<const checking::FindingKind> kinds,
                         const std::vector<WorkbookSummary>& workbooks);

// The same as a short table, TAB between columns: workbook, rows, findings per kind, readable.
std::string summary_table(std::span<const checking::FindingKind> kinds,
                          const std::vector<WorkbookSummary>& workbooks);

}  // namespace reports
