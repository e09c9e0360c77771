#pragma once

#include <stdexcept>
#include <string>

#include "sheet/result.h"

namespace sheet {

// Raised inside a reader when the file breaks its format, passes a bound or cannot be read; the
// reader's public calls turn it into an Error value, so it never leaves the reader.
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

}  // namespace sheet
