#include "app/workspace.h"

#include <system_error>

namespace app {

namespace fs = std::filesystem;

checking::CheckResult full_check(const fs::path& workbook) {
    return checking::check_workbook(workbook, 0);
}

FileStamp stamp_of(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    FileStamp stamp;
    if (error || !fs::exists(status)) return stamp;
    stamp.kind = fs::is_regular_file(status) ? FileStamp::Kind::file : FileStamp::Kind::other;
    if (stamp.kind == FileStamp::Kind::file) stamp.size = fs::file_size(path, error);
    stamp.written = fs::last_write_time(path, error);
    return stamp;
}

Checked check_now(const Workspace& workspace) {
    Checked checked;
    checked.read = stamp_of(workspace.workbook);
    checked.at = QDateTime::currentDateTime();
    checked.result = workspace.check(workspace.workbook);
    return checked;
}

bool entry_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

}  // namespace app
