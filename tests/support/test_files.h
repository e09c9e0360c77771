#pragma once

// Files and folders that tests write: a fresh directory per test and whole-file bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/xls_writer.h"

namespace testsupport {

// A fresh directory per test under the system's temporary directory, removed afterwards.
class TempDirTest : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() /
               ("datacheck-test-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
};

// A fresh directory that is also the working directory for the test, as the programs expect.
class WorkingDirTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir());
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        TempDirTest::TearDown();
    }

  private:
    std::filesystem::path previous_;
};

// A path as UTF-8 text, as the programs take and print it.
inline std::string utf8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return {s.begin(), s.end()};
}

// Whether this system makes symbolic links in the folder: wine makes none, nor does Windows
// without the right to; cases about links have nothing to test there.
inline bool symlinks_work(const std::filesystem::path& dir) {
    const std::filesystem::path probe = dir / "symlink-probe";
    std::error_code ec;
    std::filesystem::create_symlink("target", probe, ec);
    if (ec) return false;
    std::filesystem::remove(probe);
    return true;
}

inline std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a directory, sorted, in UTF-8: what a test expects to find there and no more.
inline std::vector<std::string> entry_names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline void write_bytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A row of the annotated sheet, columns A to G, with the four in use filled: ID (A), news
// text (D), annotation record (E), category title (G).
inline std::vector<CellSpec> annotation_row(CellSpec id, CellSpec news, CellSpec record,
                                            CellSpec title) {
    return {std::move(id), {}, {}, std::move(news), std::move(record), {}, std::move(title)};
}

}  // namespace testsupport
