#pragma once

#include <string_view>

#include "sheet/result.h"

namespace reports {

// Why a workbook cannot be read, in Chinese: the same words in the window's warning and on the
// results page, beside the reader's own words.
std::string_view unreadable_reason(sheet::ErrorKind kind);

}  // namespace reports
