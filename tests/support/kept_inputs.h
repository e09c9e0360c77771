#pragma once

// Inputs kept in tests/fixtures/regressions because they once crashed, misled or swamped a
// reader, each beside a NAME.expected file that says what it must read as: "refused KIND TEXT"
// (refused with that kind of error and a reason holding TEXT), or "sheet ROWS WIDTH" and a line
// "ROW COLUMN CELL" for each cell of the first sheet with a value.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/result.h"
#include "support/sheet_table.h"

namespace testsupport {

struct KeptInput {
    std::filesystem::path file;
    std::string expected;  // the text of its .expected file
};

// The kept inputs of `dir` whose names end in `extension` (".xls"), sorted by name.
std::vector<KeptInput> kept_inputs(const std::filesystem::path& dir, std::string_view extension);

// The first sheet as read, or the reason it was refused, in the form of `expected`: a reason
// that holds the text the expectation names is shown as that text.
std::string reading_of(const sheet::Result<SheetTable>& first_sheet, const std::string& expected);

}  // namespace testsupport
