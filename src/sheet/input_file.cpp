/*
 * Reads workbook bytes at any offset, from memory or from an open file, and can load a whole file
 * into one buffer. Opening looks at the entry, opens it, then checks the opened handle again and
 * records its size. Reads are bounded by that recorded size, and a large one is split among
 * threads that share the handle but write separate parts of the destination. Opening reports
 * trouble as an Error value, while reads throw FormatError, which the whole-file load turns back
 * into a value.
 */
#include "sheet/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "sheet/format_error.h"
#include "sheet/side_by_side.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sheet {

void MemorySource::read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
    // Compares n with what is left after offset rather than testing offset + n, because that sum
    // could wrap around for a damaged offset and pass.
    if (offset > bytes_.size() || n > bytes_.size() - offset)
        fail("read past the end of the data at offset " + std::to_string(offset));
    // An empty read may come with null pointers, which memcpy must not be given even for zero
    // bytes.
    if (n > 0) std::memcpy(dst, bytes_.data() + offset, n);
}

namespace {

// Why an entry cannot be read, from what the system said when it was looked up or opened.
Error system_error(const std::error_code& ec) {
    // The second code arises when a path goes through something that is no directory, as in
    // book.xlsx/part; for the user that entry does not exist either.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
        return {ErrorKind::NotFound, "the file does not exist"};
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
        return {ErrorKind::Unreadable, "permission to read it is denied"};
    if (ec == std::errc::too_many_symbolic_link_levels)
        return {ErrorKind::Unreadable, "its path runs in a loop of symbolic links"};
    if (ec == std::errc::filename_too_long)
        return {ErrorKind::Unreadable, "its name or path is too long for the system"};
    return {ErrorKind::Unreadable, "it cannot be opened: " + ec.message()};
}

// Names what an entry is when it is no regular file; nothing for a regular file.
std::optional<Error> not_a_file(std::filesystem::file_type type) {
    using std::filesystem::file_type;
    const char* what = nullptr;
    switch (type) {
        case file_type::regular:
            return std::nullopt;
        case file_type::directory:
            what = "it is a directory, not a file";
            break;
        case file_type::fifo:
            what = "it is a FIFO (named pipe), not a file";
            break;
        case file_type::socket:
            what = "it is a socket, not a file";
            break;
        case file_type::character:
            what = "it is a character device, not a file";
            break;
        case file_type::block:
            what = "it is a block device, not a file";
            break;
        default:
            what = "it is not a regular file";
            break;
    }
    return Error{ErrorKind::NotRegularFile, what};
}

}  // namespace

Result<std::unique_ptr<InputFile>> InputFile::open(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return system_error(ec);
    // Has to come before the open call below, which could wait on a FIFO or disturb a device.
    if (auto refused = not_a_file(status.type())) return *refused;
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<InputFile> file(new InputFile());
#ifdef _WIN32
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return system_error(
            std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    // Stored before the checks that follow, so that each early return closes the handle through
    // the destructor.
    file->handle_ = reinterpret_cast<std::intptr_t>(h);
    // The entry may have been swapped for a pipe or device since it was looked at.
    if (GetFileType(h) != FILE_TYPE_DISK)
        return Error{ErrorKind::NotRegularFile, "it is not a regular file"};
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) return Error{ErrorKind::Unreadable, "its size cannot be read"};
    file->size_ = static_cast<std::uint64_t>(size.QuadPart);
#else
    // Non-blocking, so that an entry swapped for a FIFO since it was looked at cannot block.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return system_error(std::error_code(errno, std::generic_category()));
    file->handle_ = fd;
    // fstat asks about the open descriptor, not the path, so its answer holds for what will be
    // read even if the entry was replaced after the first look.
    struct stat st;
    if (fstat(fd, &st) != 0) return Error{ErrorKind::Unreadable, "its size cannot be read"};
    if (!S_ISREG(st.st_mode)) return Error{ErrorKind::NotRegularFile, "it is not a regular file"};
    file->size_ = static_cast<std::uint64_t>(st.st_size);
#endif
    return file;
}

InputFile::~InputFile() {
    // An object whose open call failed still holds -1 and has nothing to close.
    if (handle_ == -1) return;
#ifdef _WIN32
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
    ::close(static_cast<int>(handle_));
#endif
}

void InputFile::read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
    if (offset > size_ || n > size_ - offset)
        fail("read past the end of the file at offset " + std::to_string(offset));
    // A large read is shared out among the cores: copying the bytes and clearing the fresh
    // pages they land in is most of what opening a large workbook costs.
    constexpr std::size_t kShare = std::size_t{8} << 20;
    // Below 16 MiB there would not be two full shares of 8 MiB, so the caller's thread reads it
    // all.
    if (n < 2 * kShare) return read_run(offset, dst, n);
    // With 8 cores, 20 MiB gives 2 shares and 100 MiB gives 8.
    const std::size_t shares = std::min(core_count(), n / kShare);
    if (shares < 2) return read_run(offset, dst, n);
    const std::size_t step = n / shares;
    run_side_by_side(shares, [&](std::size_t k) {
        const std::size_t from = k * step;
        // The last share also takes the remainder of the division: 16 MiB and 1 byte in 2 shares
        // makes 8 MiB, then 8 MiB and 1 byte.
        read_run(offset + from, dst + from, k + 1 == shares ? n - from : step);
    });
}

// Expects a range that read() has already checked. It may run on several threads at once, since
// every system call names its own offset instead of relying on the handle's current position.
void InputFile::read_run(std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
    std::size_t done = 0;
    // The system may return fewer bytes than asked, so the loop goes on from where the last call
    // stopped; with n at 0 it makes no call.
    while (done < n) {
        const std::uint64_t at = offset + done;
#ifdef _WIN32
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        // The count is a 32-bit DWORD, so a request is capped at 1 GiB and the loop fetches the
        // rest.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), dst + done, want, &got, &where))
            fail(ErrorKind::Unreadable, "the file could not be read");
#else
        const ssize_t got =
            pread(static_cast<int>(handle_), dst + done, n - done, static_cast<off_t>(at));
        if (got < 0) {
            // A signal interrupted the call before it read anything; done is unchanged, so the
            // same range is asked for again.
            if (errno == EINTR) continue;
            fail(ErrorKind::Unreadable,
                 "the file could not be read: " + std::generic_category().message(errno));
        }
#endif
        // Without this, a file cut short after its size was recorded would keep pread returning 0
        // and the loop would never end.
        if (got == 0)
            fail(ErrorKind::Unreadable,
                 "the file became shorter while it was read (is it being saved?)");
        done += static_cast<std::size_t>(got);
    }
}

Result<LargeBuffer> read_whole_file(const std::filesystem::path& path, std::uint64_t limit) {
    auto file = InputFile::open(path);
    if (!file) return file.error();
    const std::uint64_t size = (*file)->size();
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (size > limit)
        return Error{ErrorKind::TooLarge, "the file holds " + std::to_string(size) +
                                              " bytes, more than the " + std::to_string(limit) +
                                              " this reader takes"};
    // Both the allocation and the read report trouble by throwing, also when a share failed on
    // another thread, since run_side_by_side rethrows on this one.
    try {
        LargeBuffer buffer(static_cast<std::size_t>(size));
        (*file)->read(0, buffer.data(), buffer.size());
        // The buffer cannot be copied, so it is moved into the result; the file closes on return.
        return buffer;
    } catch (const FormatError& e) {
        return e.error();
    } catch (const std::bad_alloc&) {
        return Error{ErrorKind::TooLarge, "the file is too large to read into memory"};
    }
}

}  // namespace sheet
