#include "app/update_check.h"

#include <unicode/uchar.h>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include "app/settings.h"

namespace app {

UpdateSettings stock_update_settings() {
    UpdateSettings settings;
    settings.versionUrl = QUrl(QString::fromUtf8(settings::versionUrl));
    settings.releaseUrl = QUrl(QString::fromUtf8(settings::releaseUrl));
    return settings;
}

std::optional<int> published_version(QByteArrayView body) {
    // Stateless: a sequence cut off at the end is an error, not state kept for more input.
    // ConvertInitialBom: a byte-order mark stays a character, and so is no digit.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(body);
    if (decoder.hasError() || text.isEmpty()) return std::nullopt;

    char32_t first = text[0].unicode();
    if (text[0].isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate()) {
        first = QChar::surrogateToUcs4(text[0], text[1]);
    }
    // ICU's tables, as in the checking core: Qt's may be of an older Unicode version.
    const auto character = static_cast<UChar32>(first);
    if (u_charType(character) != U_DECIMAL_DIGIT_NUMBER) return std::nullopt;
    return u_charDigitValue(character);
}

namespace {

bool succeeded(const QNetworkReply& reply) {
    if (reply.error() != QNetworkReply::NoError) return false;
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

}  // namespace

std::optional<int> fetch_published_version(const UpdateSettings& settings) {
    QNetworkAccessManager manager;
    QNetworkRequest request(settings.versionUrl);
    request.setTransferTimeout(static_cast<int>(settings.transfer_timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkReply* reply = manager.get(request);
    // Qt's own buffer stays as small as the limit, so an endless answer is never held whole.
    reply->setReadBufferSize(settings.max_body + 1);
    QByteArray body;
    bool too_large = false;
    bool too_slow = false;
    bool resent = false;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, [&] {
        too_slow = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        body += reply->readAll();
        if (body.size() > settings.max_body) {
            too_large = true;
            reply->abort();
        }
    });
    // Qt sends a request again by itself when its connection closes unanswered; the check asks
    // once for each address it is sent to, so a second sending is a failure.
    int redirects = 0;
    int sent = 0;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&] { ++redirects; });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [&] {
        if (++sent > redirects + 1) {
            resent = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    limit.start(settings.overall_limit);
    // The window does not exist yet; start-up waits here for the answer.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    limit.stop();

    // The reply belongs to the manager and goes with it.
    if (too_large || too_slow || resent || !succeeded(*reply)) return std::nullopt;
    body += reply->readAll();
    if (body.size() > settings.max_body) return std::nullopt;
    return published_version(body);
}

void check_for_update(double version, const UpdateSettings& settings, const Desktop& desktop) {
    // A build made without an address has nobody to ask, and nothing to say about it.
    if (settings.versionUrl.isEmpty()) return;
    const std::optional<int> published = fetch_published_version(settings);
    if (!published) {
        desktop.show_box(BoxKind::information, QStringLiteral("网络异常"),
                         QStringLiteral("未能连接到服务器"));
        return;
    }
    if (version < *published) {
        desktop.show_box(BoxKind::information, QStringLiteral("升级提示"),
                         QStringLiteral("新的版本已经发布"));
        desktop.open_url(settings.releaseUrl);
    }
}

}  // namespace app
