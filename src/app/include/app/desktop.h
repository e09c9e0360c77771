#pragma once

#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace app {

enum class BoxKind { information, warning };

// What the program asks of the desktop. Tests replace each part, so no modal box or dialog
// blocks them and no viewer or browser starts.
struct Desktop {
    // A modal message box with one OK button and no parent window.
    std::function<void(BoxKind kind, const QString& title, const QString& text)> show_box;
    // Opens a finished report with the application associated with its type and returns at
    // once; answered(false) follows, on the window's thread, when the desktop could not hand it
    // to an application or the desktop's opener ended with an error, answered(true) otherwise.
    std::function<void(const std::filesystem::path& file, std::function<void(bool)> answered)>
        open_file;
    // Opens a written page by its file address in the default browser; answered as open_file
    // is. Some openers drop a #fragment of a file address, so a page is not given one.
    std::function<void(const QUrl& page, std::function<void(bool)> answered)> open_page;
    // Opens a web address in the default browser.
    std::function<void(const QUrl& url)> open_url;
    // The standard dialog for opening a workbook, starting in folder; nothing when cancelled.
    std::function<std::optional<std::filesystem::path>(const QString& folder)> choose_workbook;
    // Writes a line on standard output: the query's "error" when its report cannot be made, the
    // usage asked for with --help.
    std::function<void(std::string_view line)> print_line;
    // Whether standard output reaches anyone: a program without a console of its own (a Windows
    // program started from the desktop) shows in a box what it would print.
    std::function<bool()> has_console;
};

// Message boxes, the desktop's opener (xdg-open, whose answer is waited for off the window's
// thread, where there is one; QDesktopServices otherwise) for files and pages, QDesktopServices
// for addresses, QFileDialog for the workbook.
Desktop system_desktop();

QString to_qstring(const std::filesystem::path& path);
std::filesystem::path to_path(const QString& text);

// The absolute path in the desktop's own spelling, for texts that tell the user where a file is.
QString shown_path(const std::filesystem::path& path);

}  // namespace app
