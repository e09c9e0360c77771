#include "fixtures.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

#include <QApplication>
#include <QCoreApplication>

#include "support/xls_writer.h"
#include "support/xlsx_writer.h"
#include "user_input.h"

namespace apptest {

app::Desktop RecordingDesktop::desktop() {
    app::Desktop seams;
    seams.show_box = [this](app::BoxKind kind, const QString& title, const QString& text) {
        boxes.push_back({kind, title, text});
        if (while_box_open) while_box_open(boxes.back());
    };
    auto answer = [this](const std::filesystem::path& file,
                         const std::function<void(bool)>& answered) {
        if (while_opening) while_opening(file);
        if (answer_later) {
            held_answers.push_back(answered);
        } else {
            answered(files_open);
        }
    };
    seams.open_file = [this, answer](const std::filesystem::path& file,
                                     const std::function<void(bool)>& answered) {
        opened_files.push_back(file);
        answer(file, answered);
    };
    seams.open_page = [this, answer](const QUrl& page, const std::function<void(bool)>& answered) {
        opened_pages.push_back(page);
        answer(app::to_path(page.toLocalFile()), answered);
    };
    seams.open_url = [this](const QUrl& url) { opened_urls.push_back(url); };
    seams.choose_workbook = [this](const QString& folder) {
        dialog_folders.push_back(folder);
        return chosen_workbook;
    };
    seams.print_line = [this](std::string_view line) { printed_lines.emplace_back(line); };
    seams.has_console = [this] { return console; };
    return seams;
}

app::Checked checked(checking::CheckResult result, const std::filesystem::path& workbook) {
    return {std::move(result), app::stamp_of(workbook), QDateTime::currentDateTime()};
}

bool wait_for_checks() {
    return apptest::wait_for([] { return QApplication::overrideCursor() == nullptr; }, 30000);
}

ScratchDir::ScratchDir() : previous_(std::filesystem::current_path()) {
    static std::atomic<int> counter{0};
    std::ostringstream name;
    name << "datacheck-app-" << QCoreApplication::applicationPid() << '-' << counter++;
    path_ = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_workbook(const std::vector<Row>& rows, const std::filesystem::path& file) {
    testsupport::SheetSpec sheet;
    sheet.name = "Sheet1";
    sheet.rows.push_back(testsupport::annotation_row("ID", "新闻", "标注", "类别"));
    for (const Row& row : rows)
        sheet.rows.push_back(
            testsupport::annotation_row(row.id, row.text, row.record, row.category));
    testsupport::WorkbookSpec book;
    book.sheets.push_back(std::move(sheet));
    // The format follows the name, as the program reads it.
    const std::vector<std::uint8_t> bytes = file.extension() == ".xlsx"
                                                ? testsupport::write_xlsx_table(book)
                                                : testsupport::write_workbook(book);
    write_bytes(file, std::string(bytes.begin(), bytes.end()));
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace apptest
