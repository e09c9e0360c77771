#pragma once

#include <stdexcept>
#include <string>

#include "xls/result.h"

namespace xls {

// Raised inside the reader when the file cannot be read; the public API turns it into an Error
// value, so it never leaves the module.
class FormatError : public std::runtime_error {
  public:
    FormatError(ErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    ErrorKind kind() const { return kind_; }
    Error error() const { return Error{kind_, what()}; }

  private:
    ErrorKind kind_;
};

// The file breaks the format; `what` says where.
[[noreturn]] inline void fail(const std::string& what) {
    throw FormatError(ErrorKind::Damaged, what);
}

[[noreturn]] inline void fail(ErrorKind kind, const std::string& what) {
    throw FormatError(kind, what);
}

}  // namespace xls
