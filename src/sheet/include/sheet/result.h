#pragma once

#include <string>
#include <utility>
#include <variant>

namespace sheet {

// What kind of trouble kept a workbook from being read; the front ends choose their words and
// exit statuses by it.
enum class ErrorKind {
    NotFound,        // no entry of that name
    NotRegularFile,  // a directory, FIFO, socket or device
    Unreadable,      // the system would not open or read it (access, I/O, link loop, long name)
    OtherFormat,     // another kind of file; the message names it when it is recognisable
    Encrypted,       // password-protected
    Unsupported,     // a version or variant of the format that is not read
    Damaged,         // breaks the format; the message says where
    TooLarge,        // more than the reader will hold in memory
    NoSuchSheet,     // the workbook has no sheet at the index asked for
};

// Why a workbook or sheet could not be read, in words a user can act on.
struct Error {
    ErrorKind kind = ErrorKind::Damaged;
    std::string message;
};

// A value or the reason there is none (std::expected is C++23).
template <class T>
class Result {
  public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const Error& error() const { return std::get<1>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

  private:
    std::variant<T, Error> v_;
};

}  // namespace sheet
