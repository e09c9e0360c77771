#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "checking/full_check.h"
#include "reports/report_file.h"

namespace app {

// The full check of a workbook's first sheet.
checking::CheckResult full_check(const std::filesystem::path& workbook);

// Where the run works, fixed at start-up: the working directory holds data/, and the workbook
// is named relative to it.
struct Workspace {
    std::filesystem::path workbook{u8"data_check.xls"};
    // Why start-up could not create data/, when it could not.
    std::optional<reports::WriteError> data_dir_failure;
    // The full check, at start-up and again on F5; tests watch it.
    std::function<checking::CheckResult(const std::filesystem::path&)> check = full_check;
};

// Whether any entry of that name exists, a directory or a dangling link as well as a file.
bool entry_exists(const std::filesystem::path& path);

}  // namespace app
