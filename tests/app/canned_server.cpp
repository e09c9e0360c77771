#include "canned_server.h"

#include <QTcpSocket>
#include <QTimer>

namespace apptest {

CannedServer::CannedServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            auto request = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                const bool had_head = request->contains("\r\n\r\n");
                *request += socket->readAll();
                if (had_head || !request->contains("\r\n\r\n")) return;
                ++requests_;
                const QList<QByteArray> words = request->left(request->indexOf("\r\n")).split(' ');
                serve(socket, words.size() > 1 ? words[1] : QByteArray());
            });
        }
    });
}

QUrl CannedServer::url(const QByteArray& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2")
                    .arg(server_.serverPort())
                    .arg(QString::fromLatin1(path)));
}

void CannedServer::serve(QTcpSocket* socket, const QByteArray& path) {
    const auto found = answers_.find(path);
    const Answer answer =
        found != answers_.end() ? found->second : Answer{Kind::reply, "404 Not Found", {}, {}};
    switch (answer.kind) {
        case Kind::silent:
            return;
        case Kind::hang_up_first:
            if (hung_up_[path]++ == 0) {
                socket->disconnectFromHost();
                return;
            }
            [[fallthrough]];
        case Kind::reply:
            reply(socket, answer);
            return;
        case Kind::held:
            held_.emplace_back(socket, answer);
            QObject::connect(socket, &QTcpSocket::disconnected, &server_, [this, socket] {
                std::erase_if(held_, [socket](const auto& held) { return held.first == socket; });
            });
            return;
        case Kind::drip: {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 201\r\n\r\n2");
            // Bounded all the same: after 20 s the body ends, and a client without its own
            // limit would wrongly read version 2 instead of hanging the test.
            auto* timer = new QTimer(socket);
            auto sent = std::make_shared<int>(0);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent] {
                socket->write("0");
                if (++*sent == 200) {
                    timer->stop();
                    socket->disconnectFromHost();
                }
            });
            timer->start(100);
            return;
        }
    }
}

void CannedServer::reply(QTcpSocket* socket, const Answer& answer) {
    socket->write("HTTP/1.1 " + answer.status +
                  "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                  "\r\nConnection: close\r\n" + answer.extra_headers + "\r\n" + answer.body);
    socket->disconnectFromHost();
}

void CannedServer::release_held() {
    for (const auto& [socket, answer] : std::exchange(held_, {})) reply(socket, answer);
}

QUrl unused_local_url() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/data/version").arg(port));
}

}  // namespace apptest
