#pragma once

// Pieces that every JSON document shares; the library's header stays inside the reports module.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sheet/result.h"

namespace reports::json {

// Keys keep the order in which they are written, so documents read in a fixed order.
using Json = nlohmann::ordered_json;

// null for a workbook that was read, else its kind ("not_found", "damaged", ...) and message.
Json reason(const std::optional<sheet::Error>& reason);

// Two-space indents, UTF-8 as it stands, a line feed at the end. A byte that is not UTF-8 (no
// reader gives one) would become U+FFFD rather than stop the document.
std::string dump(const Json& document);

}  // namespace reports::json
