#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "checking/full_check.h"
#include "reports/report_file.h"
#include "support/test_files.h"

namespace reports_test {

using TempDir = testsupport::TempDirTest;
using testsupport::read_bytes;

// The workbook the reports are made from, in the working directory: never one of them.
inline const std::filesystem::path kWorkbook = u8"data_check.xls";

// A check result as the full check gives it for a workbook of two sheets and no finding.
inline checking::CheckResult sample_result() {
    checking::CheckResult r;
    r.sheets = {{"Sheet1", "说明"}, 0};
    r.rows = 1;
    r.title_counts = checking::make_count_table().entries;
    return r;
}

inline checking::CheckResult unreadable_result() {
    checking::CheckResult r;
    r.reason = sheet::Error{sheet::ErrorKind::NotFound, "no such file"};
    return r;
}

// A report output of the given chunk that records the size of each piece it hands on and all
// the bytes.
struct RecordedOutput {
    std::vector<std::size_t> handed;
    std::string joined;
    reports::ReportOutput out;

    explicit RecordedOutput(std::size_t chunk)
        : out(
              [this](std::string_view bytes) {
                  handed.push_back(bytes.size());
                  joined += bytes;
                  return std::error_code();
              },
              chunk) {}
};

}  // namespace reports_test
