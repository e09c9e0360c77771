#pragma once

#include <functional>
#include <iosfwd>
#include <span>
#include <string>

#include "cli/options.h"
#include "reports/report_file.h"

namespace cli {

// Makes the opener that --open uses; it may write a note on err when it cannot open.
using OpenerFactory = std::function<reports::Opener(std::ostream& err)>;

// Runs one command line (the arguments after the program name, UTF-8) and gives the exit
// status: 0 done, 1 the check listed rows past the header row, 2 unreadable workbook, usage error
// or unwritable report; with many workbooks the highest of theirs. Report bytes for --stdout, the
// summary table, usage and the version go to out; problems to err.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err,
        const OpenerFactory& make_opener);

}  // namespace cli
