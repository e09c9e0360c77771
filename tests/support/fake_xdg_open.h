#pragma once

// A stand-in for the desktop's opener, so tests see what a program makes of its answer.

#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

// While it lives, PATH is a folder of its own that holds an xdg-open ending with exit_status
// (none at all when exit_status is empty), and what it was asked to open is in requests().
// POSIX only.
class FakeXdgOpen {
  public:
    explicit FakeXdgOpen(std::optional<int> exit_status);
    ~FakeXdgOpen();
    FakeXdgOpen(const FakeXdgOpen&) = delete;
    FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

    // One line per file it was asked to open.
    std::string requests() const;

  private:
    std::filesystem::path folder_;
    std::optional<std::string> previous_path_;
};

}  // namespace testsupport
