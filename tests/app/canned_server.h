#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>
#include <map>

namespace apptest {

// An HTTP server on 127.0.0.1 that answers each path with a canned answer. It runs on the
// test's own thread: the update check's local event loop serves it while it waits.
class CannedServer {
  public:
    enum class Kind {
        reply,          // status line, headers and body, then the connection closes
        silent,         // accepts the connection and sends nothing
        drip,           // a success header, then one byte of body every 100 ms for 20 s
        hang_up_first,  // closes the first connection unanswered, then answers like reply
    };
    struct Answer {
        Kind kind = Kind::reply;
        QByteArray status = "200 OK";
        QByteArray body;
        QByteArray extra_headers;  // each line ending in CR LF
    };

    CannedServer();

    void answer(const QByteArray& path, Answer answer) { answers_[path] = std::move(answer); }
    QUrl url(const QByteArray& path) const;
    int requests() const { return requests_; }

  private:
    void serve(class QTcpSocket* socket, const QByteArray& path);

    QTcpServer server_;
    std::map<QByteArray, Answer> answers_;
    std::map<QByteArray, int> hung_up_;
    int requests_ = 0;
};

// An address on 127.0.0.1 where nothing listens.
QUrl unused_local_url();

}  // namespace apptest
