#include "workbook_watch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include "app/desktop.h"

namespace app {

void watch_workbook(QObject& owner, const std::filesystem::path& workbook,
                    std::chrono::milliseconds settle_time, std::function<void()> settled) {
    const QString file = QFileInfo(to_qstring(workbook)).absoluteFilePath();
    auto* watcher = new QFileSystemWatcher(&owner);
    watcher->setObjectName(QStringLiteral("workbookWatcher"));
    auto* quiet = new QTimer(&owner);
    quiet->setObjectName(QStringLiteral("settleTimer"));
    quiet->setSingleShot(true);
    quiet->setInterval(settle_time);

    // The folder shows a new file of the workbook's name: a rename over the old file leaves the
    // file's own watch on the old one, or drops it.
    watcher->addPath(QFileInfo(file).absolutePath());
    if (QFileInfo::exists(file)) watcher->addPath(file);
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, quiet, [watcher, quiet, file] {
        watcher->removePath(file);
        if (QFileInfo::exists(file)) watcher->addPath(file);
        quiet->start();
    });
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, quiet, [watcher, quiet, file] {
        if (!watcher->files().contains(file) && QFileInfo::exists(file)) watcher->addPath(file);
        quiet->start();
    });
    QObject::connect(quiet, &QTimer::timeout, &owner, std::move(settled));
}

}  // namespace app
