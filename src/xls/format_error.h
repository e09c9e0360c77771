#pragma once

#include <stdexcept>
#include <string>

namespace xls {

// Raised inside the reader when the file breaks the format; the public API turns it into an
// Error value, so it never leaves the module.
class FormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const std::string& what) {
    throw FormatError(what);
}

}  // namespace xls
