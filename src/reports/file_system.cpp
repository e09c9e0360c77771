#include "reports/file_system.h"

#include <algorithm>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace reports {
namespace {

#ifdef _WIN32
std::error_code last_error() {
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}
HANDLE native(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}
#else
std::error_code last_error() {
    return std::error_code(errno, std::system_category());
}
#endif

}  // namespace

NewFile NewFile::create(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
#ifdef _WIN32
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) ec = last_error();
    return NewFile(reinterpret_cast<std::intptr_t>(h));
#else
    // O_EXCL refuses any existing entry, a dangling link too; O_CLOEXEC keeps the file out of
    // the viewer that the opener may start.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) ec = last_error();
    return NewFile(fd);
#endif
}

NewFile::NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

NewFile::~NewFile() {
    close();
}

std::error_code NewFile::write(std::string_view bytes) {
    // One call writes at most 1 GiB, which fits every system's size type.
    constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;
    while (!bytes.empty()) {
        const std::size_t size = std::min(bytes.size(), kMostAtOnce);
#ifdef _WIN32
        DWORD written = 0;
        if (!WriteFile(native(handle_), bytes.data(), static_cast<DWORD>(size), &written,
                       nullptr)) {
            return last_error();
        }
#else
        const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
#endif
        // A system that accepts nothing and names no error would loop for ever.
        if (written == 0) return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::error_code NewFile::sync() {
#ifdef _WIN32
    if (!FlushFileBuffers(native(handle_))) return last_error();
#else
    if (::fsync(static_cast<int>(handle_)) != 0) {
        // A file system without syncing (some special ones) has nothing more to give.
        if (errno == EINVAL || errno == ENOTSUP) return {};
        return last_error();
    }
#endif
    return {};
}

std::error_code NewFile::close() {
    if (handle_ == -1) return {};
    const std::intptr_t handle = std::exchange(handle_, -1);
#ifdef _WIN32
    if (!CloseHandle(native(handle))) return last_error();
#else
    // Not retried on EINTR: Linux has released the descriptor already.
    if (::close(static_cast<int>(handle)) != 0) return last_error();
#endif
    return {};
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
#ifdef _WIN32
    // Compares volume and file index; Windows has no FIFO that opening could block on.
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
#else
    // stat, not open: a FIFO at either name is examined without waiting for a writer.
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return last_error();
    }
#else
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
#endif
    return {};
}

std::string fopen_name(const std::filesystem::path& file) {
#ifdef _WIN32
    std::filesystem::path file_name = file;
    const DWORD size = GetShortPathNameW(file.c_str(), nullptr, 0);
    if (size != 0) {
        std::wstring name(size, L'\0');
        const DWORD written = GetShortPathNameW(file.c_str(), name.data(), size);
        if (written != 0 && written < size) {
            name.resize(written);
            file_name = std::filesystem::path(name);
        }
    }
    const std::u8string bytes = file_name.u8string();
    return std::string(bytes.begin(), bytes.end());
#else
    return file.native();
#endif
}

}  // namespace reports
