#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>

#include "cli/options.h"
#include "reports/report_file.h"

namespace cli {

// Opens a finished report with the desktop; false, after one line on the err it was made with,
// when the desktop could not open it.
using DesktopOpener = std::function<bool(const std::filesystem::path& file)>;
// Makes the opener that --open uses.
using OpenerFactory = std::function<DesktopOpener(std::ostream& err)>;

// Runs one command line (the arguments after the program name, UTF-8) and gives the exit
// status: 0 done, 1 the check listed rows past the header row, 2 unreadable workbook, usage error,
// unwritable report or a report --open could not open; with many workbooks the highest of theirs.
// Report bytes for --stdout, the summary table, usage and the version go to out; problems to err.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err,
        const OpenerFactory& make_opener);

}  // namespace cli
