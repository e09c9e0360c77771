/*
 * Loads a whole file into one byte vector and reports failure as an Error whose kind tells the
 * causes apart. The checks run from cheap to costly: the path's status, its type, its size, and
 * only then opening and reading. An empty file succeeds with an empty vector, so judging the
 * contents is left to the caller.
 */
#include "xlsx/file_bytes.h"

#include <fstream>
#include <limits>
#include <new>
#include <system_error>

namespace xlsx {

namespace {

// Larger than any workbook a spreadsheet program saves; refused before allocating.
constexpr std::uintmax_t kMaxFileSize = std::uintmax_t{2} << 30;

}  // namespace

xls::Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    using xls::Error;
    using xls::ErrorKind;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
        // exists() is also false when the status could not be determined, so ec separates a path
        // that cannot be examined from a missing one. A missing path may set ec too, hence the
        // exclusion.
        if (ec && ec != std::errc::no_such_file_or_directory)
            return Error{ErrorKind::Unreadable, "the file cannot be examined: " + ec.message()};
        return Error{ErrorKind::NotFound, "the file does not exist"};
    }
    if (std::filesystem::is_directory(status))
        return Error{ErrorKind::NotRegularFile, "it is a directory, not a file"};
    if (!std::filesystem::is_regular_file(status))
        return Error{ErrorKind::NotRegularFile, "it is not a regular file (a device, pipe or socket)"};
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return Error{ErrorKind::Unreadable, "the file's size cannot be read: " + ec.message()};
    // Exactly 2 GiB still passes. The shift turns bytes into whole MiB: 3 GiB is reported as 3072.
    if (size > kMaxFileSize)
        return Error{ErrorKind::TooLarge, "the file is " + std::to_string(size >> 20) +
                                              " MiB, more than a workbook can be"};
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{ErrorKind::Unreadable, "the file cannot be opened for reading"};
    try {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
        // A file that shrank meanwhile reads short; one that grew is read as it was sized.
        if (static_cast<std::uintmax_t>(in.gcount()) != size)
            return Error{ErrorKind::Unreadable, "the file could not be read to its end"};
        return bytes;
    } catch (const std::bad_alloc&) {
        // A size within the limit can still be more than the vector can allocate.
        return Error{ErrorKind::TooLarge, "the file is too large to read into memory"};
    }
}

}  // namespace xlsx
