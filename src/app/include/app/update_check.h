#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

#include "app/desktop.h"

namespace app {

struct UpdateSettings {
    QUrl versionUrl;  // the version file: UTF-8 text whose first character is the version
    QUrl releaseUrl;  // opened in the browser when a newer version is out
    // Connecting and every wait for data.
    std::chrono::milliseconds transfer_timeout{1000};
    // A server that keeps sending slowly is given up on after this.
    std::chrono::milliseconds overall_limit{10000};
    qint64 max_body = 64 * 1024;
};

// The compiled-in addresses (both empty unless the build set them) with the stock limits.
UpdateSettings stock_update_settings();

// The version that a version file publishes: the digit value of its first character, which must
// be a decimal digit of any script; nothing when the body is not wholly valid UTF-8, is empty or
// starts with anything else.
std::optional<int> published_version(QByteArrayView body);

// One GET of versionUrl, redirects followed; answered, from the event loop, with nothing when
// the request fails, the final status is no success, a limit is passed or the body gives no
// version. The request belongs to owner: when owner goes first, nothing is answered.
void fetch_published_version(const UpdateSettings& settings, QObject& owner,
                             std::function<void(std::optional<int>)> answered);

// Asks for the published version and returns at once. When the answer comes it tells the user
// about a newer version and opens the release page, or says that the server is out of reach;
// it says nothing when the published version is not above version. Without a versionUrl it asks
// nobody and says nothing. done, if given, runs once the check has ended, its box closed.
void check_for_update(double version, const UpdateSettings& settings, const Desktop& desktop,
                      QObject& owner, std::function<void()> done = {});

}  // namespace app
