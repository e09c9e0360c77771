#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/xls_writer.h"

namespace checking_test {

using testsupport::CellSpec;
using Row = std::vector<CellSpec>;

inline Row row(CellSpec id, CellSpec news, CellSpec record, CellSpec title) {
    return testsupport::annotation_row(std::move(id), std::move(news), std::move(record),
                                       std::move(title));
}

inline const Row kHeader = row("ID", "新闻", "标注", "类别");

// A fresh directory per test for the workbook files, removed afterwards.
class WorkbookDir : public testsupport::TempDirTest {
  protected:
    std::filesystem::path write_bytes(const std::vector<std::uint8_t>& bytes,
                                      const std::filesystem::path& name = u8"data_check.xls") {
        const std::filesystem::path file = dir() / name;
        testsupport::write_bytes(file, bytes);
        return file;
    }
    // A one-sheet workbook of these rows.
    std::filesystem::path write_rows(std::vector<Row> rows, const std::string& sheet = "Sheet1") {
        testsupport::WorkbookSpec book;
        book.sheets.push_back({.name = sheet, .rows = std::move(rows)});
        return write_bytes(testsupport::write_workbook(book));
    }
};

}  // namespace checking_test
