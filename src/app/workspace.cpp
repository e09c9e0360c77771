/*
 * Runs the workbook check and takes the stamps that show whether a file has changed since.
 * check_now pairs a result with the time and stamp taken just before it, using the check function
 * the workspace carries. stamp_of has one form for Windows and one on the standard library; both
 * report the kind, size and write time of a path.
 */
#include "app/workspace.h"

#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace app {

namespace fs = std::filesystem;

checking::CheckResult full_check(const fs::path& workbook) {
    return checking::check_workbook(workbook, 0);
}

#ifdef _WIN32
// std::filesystem's write time comes from _wstat64 in mingw's library, to the whole second;
// the file system keeps it to 100 ns.
FileStamp stamp_of(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    FileStamp stamp;
    // A path that cannot be queried keeps the stamp as constructed, so a removed file gives a
    // stamp to compare, not an error.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return stamp;
    const bool plain =
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    stamp.kind = plain ? FileStamp::Kind::file : FileStamp::Kind::other;
    if (plain) stamp.size = (std::uintmax_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    stamp.written =
        static_cast<std::int64_t>((std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                  data.ftLastWriteTime.dwLowDateTime);
    return stamp;
}
#else
FileStamp stamp_of(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    FileStamp stamp;
    if (error || !fs::exists(status)) return stamp;
    stamp.kind = fs::is_regular_file(status) ? FileStamp::Kind::file : FileStamp::Kind::other;
    if (stamp.kind == FileStamp::Kind::file) stamp.size = fs::file_size(path, error);
    stamp.written = fs::last_write_time(path, error).time_since_epoch().count();
    return stamp;
}
#endif

Checked check_now(const Workspace& workspace) {
    Checked checked;
    // Stamped before the check reads: a save in between then differs from this stamp, where a
    // later stamp would hide it.
    checked.read = stamp_of(workspace.workbook);
    checked.at = QDateTime::currentDateTime();
    checked.result = workspace.check(workspace.workbook);
    return checked;
}

bool entry_exists(const fs::path& path) {
    std::error_code error;
    // The link itself is looked at, so one that points nowhere still counts as an entry.
    return fs::exists(fs::symlink_status(path, error));
}

}  // namespace app
