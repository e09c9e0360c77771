#pragma once

#include <stdexcept>
#include <string>

#include "xls/result.h"

namespace xlsx {

// Raised inside the reader when a part breaks the format or passes a bound; the public API
// turns it into an xls::Error of the same kind, so it never leaves the module.
class FormatError : public std::runtime_error {
  public:
    FormatError(xls::ErrorKind kind, const std::string& what)
        : std::runtime_error(what), kind_(kind) {}
    xls::ErrorKind kind() const { return kind_; }

  private:
    xls::ErrorKind kind_;
};

[[noreturn]] inline void fail(const std::string& what) {
    throw FormatError(xls::ErrorKind::Damaged, what);
}

[[noreturn]] inline void fail(xls::ErrorKind kind, const std::string& what) {
    throw FormatError(kind, what);
}

}  // namespace xlsx
