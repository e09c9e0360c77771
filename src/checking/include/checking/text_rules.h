#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checking/pieces.h"
#include "sheet/cell.h"

namespace checking {

// How a cell value reads in a report line: text unaltered, numbers in their shortest
// round-trip form ("12345.0", "1.5e-05"), booleans and error codes as whole numbers.
std::string cell_text(const sheet::Cell& cell);
void append_cell_text(std::string& out, const sheet::Cell& cell);

// A list of texts as a report shows it: ['a', 'b'], with quoting and escapes.
std::string list_text(std::span<const std::string_view> items);
std::string list_text(const std::vector<std::string>& items);
void append_list_text(std::string& out, std::span<const std::string_view> items);
void append_list_text(std::string& out, const Pieces& items);
// One item of a list text, quoted and escaped, for a list written an item at a time.
void append_list_item(std::string& out, std::string_view item);

}  // namespace checking
