#pragma once

// The operating system's file calls that writing a report needs, with a branch for Windows:
// the rest of the reports module stays free of both systems' headers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace reports {

// A file that this process created and alone writes; closed by its destructor.
class NewFile {
  public:
    // Creates the file; fails with file_exists when any entry has that name, a symbolic link or
    // a FIFO included, so nothing that was already there is ever opened.
    static NewFile create(const std::filesystem::path& path, std::error_code& ec);

    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    ~NewFile();

    // Writes all of bytes, or says what stopped it part way.
    std::error_code write(std::string_view bytes);
    // Asks the system to put what was written on the disk.
    std::error_code sync();
    std::error_code close();

  private:
    explicit NewFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;  // a descriptor, or a Windows HANDLE; -1 is none on both
};

// Whether both names lead to one file (following links, opening neither): false when either
// cannot be examined, as a missing file cannot.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Puts the file from in place of the entry to in one step: a reader of to sees the old file or
// the new one, never a mix. An existing entry at to (a link or a FIFO as well) is replaced, not
// followed or opened.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The name by which a C library's fopen opens the existing file: on Windows its short (8.3)
// name, whose characters that fopen's code page cannot misread; elsewhere its bytes.
std::string fopen_name(const std::filesystem::path& file);

}  // namespace reports
