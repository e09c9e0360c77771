#pragma once

#include <QDateTime>
#include <chrono>
#include <cstdint>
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
    // The full check, at start-up and again on F5 or a save; tests watch it. It runs off the
    // window's thread, so it must not touch the window.
    std::function<checking::CheckResult(const std::filesystem::path&)> check = full_check;
    // How long the workbook must stay unchanged after a save before it is checked again: a
    // spreadsheet program saves in several steps (a new file written, renamed over the old).
    std::chrono::milliseconds settle_time{800};
};

// What a file looked like at one moment; another save gives another stamp. Two saves of the same
// size within a second are told apart by the time of the last write, which is kept as finely as
// the file system keeps it (nanoseconds on Linux, 100 ns on Windows) and only ever compared.
struct FileStamp {
    enum class Kind : std::uint8_t { missing, file, other } kind = Kind::missing;
    std::uintmax_t size = 0;
    std::int64_t written = 0;  // in the platform's own units since its own epoch
    bool operator==(const FileStamp&) const = default;
};
FileStamp stamp_of(const std::filesystem::path& path);

// A full check with the workbook as it was when the check began to read it.
struct Checked {
    checking::CheckResult result;
    FileStamp read;
    QDateTime at;
};
// Takes the stamp and the time, then checks.
Checked check_now(const Workspace& workspace);

// Whether any entry of that name exists, a directory or a dangling link as well as a file.
bool entry_exists(const std::filesystem::path& path);

}  // namespace app
