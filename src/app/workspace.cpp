#include "app/workspace.h"

#include <system_error>

namespace app {

checking::CheckResult full_check(const std::filesystem::path& workbook) {
    return checking::check_workbook(workbook, 0);
}

bool entry_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace app
