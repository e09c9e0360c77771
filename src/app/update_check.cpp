#include "app/update_check.h"

#include <unicode/uchar.h>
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

void fetch_published_version(const UpdateSettings& settings, QObject& owner,
                             std::function<void(std::optional<int>)> answered) {
    // The question's own object: when owner goes, it goes first and its connections with it, so
    // nothing is answered after the owner.
    auto* question = new QObject(&owner);
    auto* manager = new QNetworkAccessManager(question);
    QNetworkRequest request(settings.versionUrl);
    request.setTransferTimeout(static_cast<int>(settings.transfer_timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkReply* reply = manager->get(request);
    // Qt's own buffer stays as small as the limit, so an endless answer is never held whole.
    reply->setReadBufferSize(settings.max_body + 1);
    struct State {
        QByteArray body;
        bool too_large = false;
        bool too_slow = false;
        bool resent = false;
        int redirects = 0;
        int sent = 0;
    };
    auto state = std::make_shared<State>();
    auto* limit = new QTimer(question);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, reply, [state, reply] {
        state->too_slow = true;
        reply->abort();
    });
    const qint64 max_body = settings.max_body;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [state, reply, max_body] {
        state->body += reply->readAll();
        if (state->body.size() > max_body) {
            state->too_large = true;
            reply->abort();
        }
    });
    // Qt sends a request again by itself when its connection closes unanswered; the check asks
    // once for each address it is sent to, so a second sending is a failure.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [state] { ++state->redirects; });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [state, reply] {
        if (++state->sent > state->redirects + 1) {
            state->resent = true;
            reply->abort();
        }
    });
    QObject::connect(
        reply, &QNetworkReply::finished, question,
        [state, reply, limit, question, max_body, answered = std::move(answered)] {
            limit->stop();
            // Gone once this returns, the reply with it; the answer may show a box,
            // which runs the event loop.
            question->deleteLater();
            if (state->too_large || state->too_slow || state->resent || !succeeded(*reply)) {
                return answered(std::nullopt);
            }
            state->body += reply->readAll();
            if (state->body.size() > max_body) return answered(std::nullopt);
            answered(published_version(state->body));
        });
    limit->start(settings.overall_limit);
}

void check_for_update(double version, const UpdateSettings& settings, const Desktop& desktop,
                      QObject& owner, std::function<void()> done) {
    // A build made without an address has nobody to ask, and nothing to say about it.
    if (settings.versionUrl.isEmpty()) {
        if (done) done();
        return;
    }
    fetch_published_version(
        settings, owner,
        [version, release = settings.releaseUrl, desktop, done](std::optional<int> published) {
            if (!published) {
                desktop.show_box(BoxKind::information, QStringLiteral("网络异常"),
                                 QStringLiteral("未能连接到服务器"));
            } else if (version < *published) {
                desktop.show_box(BoxKind::information, QStringLiteral("升级提示"),
                                 QStringLiteral("新的版本已经发布"));
                desktop.open_url(release);
            }
            if (done) done();
        });
}

}  // namespace app
