#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/xls_writer.h"

namespace checking_test {

using testsupport::CellSpec;
using Row = std::vector<CellSpec>;

// Columns A to G with the four in use filled: ID, news text (D), record (E), title (G).
inline Row row(CellSpec id, CellSpec news, CellSpec record, CellSpec title) {
    return {std::move(id), {}, {}, std::move(news), std::move(record), {}, std::move(title)};
}

inline const Row kHeader = row("ID", "新闻", "标注", "类别");

// A fresh directory per test for the workbook files, removed afterwards.
class WorkbookDir : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() /
               ("datacheck-checking-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path write_bytes(const std::vector<std::uint8_t>& bytes,
                                      const std::filesystem::path& name = u8"data_check.xls") {
        const std::filesystem::path file = dir_ / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    // A one-sheet workbook of these rows.
    std::filesystem::path write_rows(std::vector<Row> rows, const std::string& sheet = "Sheet1") {
        testsupport::WorkbookSpec book;
        book.sheets.push_back({.name = sheet, .rows = std::move(rows)});
        return write_bytes(testsupport::write_workbook(book));
    }
    const std::filesystem::path& dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
};

}  // namespace checking_test
