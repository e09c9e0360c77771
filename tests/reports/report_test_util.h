#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "checking/full_check.h"
#include "support/test_files.h"

namespace reports_test {

using TempDir = testsupport::TempDirTest;
using testsupport::read_bytes;

// The workbook the reports are made from, in the working directory: never one of them.
inline const std::filesystem::path kWorkbook = u8"data_check.xls";

// A check result as the full check gives it, with the five headings and the 87 titles.
inline checking::CheckResult sample_result() {
    checking::CheckResult r;
    r.dataInform = {"表格:\t['Sheet1', '说明']", "目标表格:\tSheet1"};
    r.errorList1 = {"标注格式错误:"};
    r.errorList2 = {"公司名错误:"};
    r.errorList3 = {"标注内容错误:"};
    r.errorList4 = {"股票代码错误:"};
    r.errorList5 = {"未知错误:"};
    r.detailList = checking::make_detail_table().entries;
    return r;
}

}  // namespace reports_test
