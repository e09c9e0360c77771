#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "reports/report_file.h"
#include "sheet/result.h"

namespace app {

// Why a file or folder could not be written or entered, in Chinese for the common causes;
// otherwise the system's own words.
QString reason_text(const std::error_code& code, const std::string& system_words);

// The warning for a report that could not be written: the file and why. When start-up could not
// create the report directory and it is still missing, that is the reason given.
QString write_error_text(const reports::WriteError& error,
                         const std::optional<reports::WriteError>& data_dir_failure = {});

// The warning for a report that was written but that the desktop could not open.
QString open_error_text(const std::filesystem::path& file);

// The warning for a workbook that could not be read: the workbook, why in Chinese, and the
// reader's own words, which say where a damaged file breaks. A missing workbook gets the words
// of the start-up warning.
QString unreadable_text(const std::filesystem::path& workbook, const sheet::Error& error);

}  // namespace app
