#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "sheet/result.h"

namespace sheet {

// Text for a reason that may quote bytes of a file (a part name, a sheet name, a value): a
// control character (U+0000 to U+001F, U+007F to U+009F) becomes \u and four hex digits, and a
// byte that is no part of UTF-8 \x and two, so that nothing in the reason is invisible, cuts it
// short or breaks its UTF-8. Everything else, the backslash too, stays as it is.
std::string visible(std::string_view text);

// Raised inside a reader when the file breaks its format, passes a bound or cannot be read; the
// reader's public calls turn it into an Error value, so it never leaves the reader. Its text is
// made visible().
class FormatError : public std::runtime_error {
  public:
    FormatError(ErrorKind kind, const std::string& what)
        : std::runtime_error(visible(what)), kind_(kind) {}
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
