#pragma once

#include <cstdio>
#include <string>

#include "sheet/cell.h"

namespace testsupport {

// A cell as a short text, so whole sheets compare in one assertion: t:text, n:number,
// b:1, e:42, or "" for empty.
inline std::string show(const sheet::Cell& c) {
    char buf[64];
    switch (c.kind) {
        case sheet::CellKind::Empty:
            return "";
        case sheet::CellKind::Text:
            return "t:" + std::string(c.text);
        case sheet::CellKind::Number:
            std::snprintf(buf, sizeof buf, "n:%.17g", c.number);
            return buf;
        case sheet::CellKind::Boolean:
            return "b:" + std::to_string(c.code());
        case sheet::CellKind::Error:
            return "e:" + std::to_string(c.code());
    }
    return "?";
}

}  // namespace testsupport
