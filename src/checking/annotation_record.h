#pragma once

#include <string_view>
#include <vector>

namespace checking {

// The annotation record of column E: company name ## entity words ## mark ## stock code.
// Splitting keeps empty pieces, so "a##" is two fields and "" is one empty field.
std::vector<std::string_view> split_fields(std::string_view record);  // at "##"
std::vector<std::string_view> split_words(std::string_view field);    // at "&&"

// The same into a caller's vector, so a loop over rows reuses one allocation.
void split_at(std::string_view text, std::string_view separator,
              std::vector<std::string_view>& out);

}  // namespace checking
