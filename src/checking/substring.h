#pragma once

#include <span>
#include <string_view>

#include "sheet/cpu.h"

namespace checking {

// Whether `needle` occurs in `text` (an empty needle always does).
using SubstringSearch = bool(std::string_view text, std::string_view needle);

// Every version of the substring search built into this program, plain first; not every one
// may run on this processor (see sheet::runnable).
std::span<const sheet::Version<SubstringSearch>> substring_versions();

// The substring test of the check, by the fastest version this processor runs: picked once,
// then one indirect call a test.
inline bool contains(std::string_view text, std::string_view needle) {
    static SubstringSearch* const search = sheet::fastest(substring_versions());
    return search(text, needle);
}

}  // namespace checking
