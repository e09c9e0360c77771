#pragma once

#include <string_view>

// The results page's own style sheet and script, written inline so the page needs no other file.
namespace reports::html {

extern const std::string_view kPageStyle;
// Filters the findings by kind and by a search; the page reads in full without it.
extern const std::string_view kPageScript;

}  // namespace reports::html
