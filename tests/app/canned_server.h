#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <map>
#include <utility>
#include <vector>

namespace apptest {

// An HTTP server on 127.0.0.1 that answers each path with a canned answer. It runs on the
// test's own thread: the event loop the test runs while it waits for the answer serves it.
class CannedServer {
  public:
    enum class Kind {
        reply,          // status line, headers and body, then the connection closes
        silent,         // accepts the connection and sends nothing
        drip,           // a success header, then one byte of body every 100 ms for 20 s
        hang_up_first,  // closes the first connection unanswered, then answers like reply
        held,           // answers like reply once release_held() is called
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
    // Answers every request held so far.
    void release_held();
    // Requests held and not yet answered whose connection is still open.
    int held() const { return static_cast<int>(held_.size()); }

  private:
    void serve(QTcpSocket* socket, const QByteArray& path);
    static void reply(QTcpSocket* socket, const Answer& answer);

    QTcpServer server_;
    std::map<QByteArray, Answer> answers_;
    std::map<QByteArray, int> hung_up_;
    std::vector<std::pair<QTcpSocket*, Answer>> held_;
    int requests_ = 0;
};

// An address on 127.0.0.1 where nothing listens.
QUrl unused_local_url();

}  // namespace apptest
