#pragma once

#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>

namespace app {

enum class BoxKind { information, warning };

// What the program asks of the desktop. Tests replace each part, so no modal box blocks them and
// no viewer or browser starts.
struct Desktop {
    // A modal message box with one OK button and no parent window.
    std::function<void(BoxKind kind, const QString& title, const QString& text)> show_box;
    // Opens a finished report with the application associated with its type; does not wait.
    std::function<void(const std::filesystem::path& file)> open_file;
    // Opens a web address in the default browser.
    std::function<void(const QUrl& url)> open_url;
};

// Message boxes, QDesktopServices for files and addresses.
Desktop system_desktop();

QString to_qstring(const std::filesystem::path& path);

}  // namespace app
