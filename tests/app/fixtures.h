#pragma once

#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/workspace.h"
#include "support/test_files.h"

// Lets GoogleTest show Qt strings as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QUrl& url, std::ostream* out) {
    *out << url.toString().toStdString();
}

namespace apptest {

struct Box {
    app::BoxKind kind;
    QString title;
    QString text;
};

// Stands in for the desktop: records every box, every file or address it is asked to open, every
// file dialog and every line printed.
struct RecordingDesktop {
    std::vector<Box> boxes;
    std::vector<std::filesystem::path> opened_files;
    std::vector<QUrl> opened_urls;
    std::vector<QUrl> opened_pages;          // pages opened at an address within them
    std::vector<QString> dialog_folders;     // the folder each file dialog started in
    std::vector<std::string> printed_lines;  // what went to standard output
    // What the desktop answers: whether a file could be opened, which workbook the user chose,
    // whether there is a console.
    bool files_open = true;
    std::optional<std::filesystem::path> chosen_workbook;  // nothing: the dialog was cancelled
    bool console = true;
    // When set, the opener's answers (for files and pages) wait in held_answers until the test
    // gives them, as a viewer that takes its time.
    bool answer_later = false;
    std::vector<std::function<void(bool)>> held_answers;
    // Runs while a box is "open", to look at the state the program is in at that moment.
    std::function<void(const Box&)> while_box_open;
    // Runs when a file or page is handed over, to look at the file as the viewer would see it.
    std::function<void(const std::filesystem::path&)> while_opening;

    // The returned seams refer to this object, which must outlive their users.
    app::Desktop desktop();
};

// A fresh empty working directory for one test; the previous one is restored afterwards.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// One annotated row: columns A (ID), D (news text), E (annotation record) and G (category).
struct Row {
    std::string id, text, record, category;
};
// Writes a workbook, data_check.xls in the working directory unless told otherwise: a header
// row, then the rows.
void write_workbook(const std::vector<Row>& rows,
                    const std::filesystem::path& file = u8"data_check.xls");

// A check made now of result's workbook, as start-up makes it before the window.
app::Checked checked(checking::CheckResult result,
                     const std::filesystem::path& workbook = u8"data_check.xls");

// Runs the event loop until every check the window started has come back (its busy cursor is
// gone); false when that takes more than a generous limit.
bool wait_for_checks();

using testsupport::read_bytes;
void write_bytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace apptest
