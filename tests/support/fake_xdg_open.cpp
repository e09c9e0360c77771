#include "support/fake_xdg_open.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace testsupport {

FakeXdgOpen::FakeXdgOpen(std::optional<int> exit_status) {
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() /
              ("datacheck-xdg-open-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(folder_);
    if (exit_status) {
        const std::filesystem::path script = folder_ / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '"
                              << (folder_ / "requests").string() << "'\nexit " << *exit_status
                              << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    if (const char* path = std::getenv("PATH")) previous_path_ = path;
    setenv("PATH", folder_.c_str(), 1);
}

FakeXdgOpen::~FakeXdgOpen() {
    if (previous_path_) {
        setenv("PATH", previous_path_->c_str(), 1);
    } else {
        unsetenv("PATH");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string FakeXdgOpen::requests() const {
    std::ifstream in(folder_ / "requests", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testsupport
