#pragma once

#include <iosfwd>

#include "reports/report_file.h"

namespace cli {

// Opens a finished report with the desktop's associated application, without waiting. Where
// that is not available it writes a note naming the report on err instead.
reports::Opener desktop_opener(std::ostream& err);

}  // namespace cli
