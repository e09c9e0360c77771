/*
 * Supplies the checking tests with small .xls workbooks on disk and with readable output when a
 * comparison of findings fails. A test builds its cells with row() and hands them to write_rows(),
 * which wraps them in a one-sheet workbook, encodes it and passes the bytes to write_bytes(); the
 * path that comes back is what the check opens. PrintTo stands in namespace checking because
 * GoogleTest finds it by argument-dependent lookup on Finding.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "checking/findings.h"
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
        // Qualified, since the plain name would find this member first and not the helper.
        testsupport::write_bytes(file, bytes);
        return file;
    }
    // A one-sheet workbook of these rows.
    std::filesystem::path write_rows(std::vector<Row> rows, const std::string& sheet = "Sheet1") {
        // The file name is left at its default, so a second call in the same test writes to the
        // same data_check.xls.
        testsupport::WorkbookSpec book;
        book.sheets.push_back({.name = sheet, .rows = std::move(rows)});
        return write_bytes(testsupport::write_workbook(book));
    }
};

}  // namespace checking_test

namespace checking {

// So that a failed comparison shows the findings, not their bytes.
inline void PrintTo(const Finding& f, std::ostream* out) {
    // Each item brings its own quotes and a trailing space: two items a and b print as ['a' 'b' ].
    const auto list = [out](const Pieces& items) {
        *out << '[';
        for (std::string_view item : items) *out << '\'' << item << "' ";
        *out << ']';
    };
    *out << "{row " << f.row << ", id '" << f.id << "', kind " << static_cast<int>(kind_of(f))
         << ", variant " << f.what.index() << ": ";
    // The if constexpr branches drop members that the visited alternative does not have. An
    // alternative without a branch prints nothing here, and the index above still tells which it
    // is.
    std::visit(
        [&](const auto& what) {
            using T = std::decay_t<decltype(what)>;
            if constexpr (std::is_same_v<T, FormatError>) list(what.fields());
            if constexpr (std::is_same_v<T, CompanyMissing>) *out << what.company;
            if constexpr (std::is_same_v<T, WordsMissing>) list(what.words()), *out << what.news;
            if constexpr (std::is_same_v<T, AbnormalMark>) *out << what.mark;
            if constexpr (std::is_same_v<T, StockCodeFault>)
                *out << what.code << ' ' << static_cast<int>(what.problem) << ' ' << what.found;
            if constexpr (std::is_same_v<T, BrokenOff>) *out << what.record;
            if constexpr (std::is_same_v<T, MarkedRow>)
                *out << what.mark << ' ', list(what.words());
        },
        f.what);
    *out << '}';
}

}  // namespace checking
