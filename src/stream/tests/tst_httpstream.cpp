// The stream client: its pure helpers directly, and the control against a real local server.
#include "stream/httpstream.h"
#include "stream/recordingsink.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>

using namespace kestrune;

namespace {

constexpr int Timeout = 5000;

// Ports typed into a Url convert as signed 16-bit numbers, and the kernel's ephemeral
// ports all lie above that range, so the server takes a free port below 32768 itself.
bool listenBelow32768(QTcpServer &server) {
    const int start = 20000 + int(QCoreApplication::applicationPid() % 10000);
    for (int i = 0; i < 500; ++i) {
        const int port = 20000 + (start - 20000 + i * 7) % 12700;
        if (server.listen(QHostAddress::LocalHost, quint16(port)))
            return true;
    }
    return false;
}

QByteArray pattern(int size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + i / 251) & 0xff);
    return bytes;
}

class FakeSink : public RecordingSink {
public:
    bool recording = false;
    QByteArray appended;
    bool IsRecording() const override { return recording; }
    void AppendToRecording(const QByteArray &block) override { appended += block; }
};

// Everything the control raises, in order, plus the streamed bytes.
struct Observer {
    QStringList events;
    QByteArray streamed;
    bool countsContinuous = true;

    explicit Observer(HTTPStream &stream) {
        QObject::connect(&stream, &HTTPStream::Status, [this](const QString &s) { events << s; });
        QObject::connect(&stream, &HTTPStream::Error, [this](StreamError n, const QString &s) {
            events << QStringLiteral("Error %1: %2").arg(qToUnderlying(n)).arg(s);
        });
        QObject::connect(&stream, &HTTPStream::Streaming,
                         [this, &stream](const QByteArray &buffer, qint32 total) {
                             streamed += buffer;
                             countsContinuous = countsContinuous && total == buffer.size() &&
                                                stream.DownloadedBytes() == streamed.size();
                         });
    }
    bool has(const QString &event) const { return events.contains(event); }
};

} // namespace

class HttpStreamTest : public QObject {
    Q_OBJECT

    // A fresh server per test, so a connection left over by a failed test cannot be taken for
    // the next test's.
    std::unique_ptr<QTcpServer> server;
    quint16 port = 0;
    std::unique_ptr<HTTPStream> stream;
    std::unique_ptr<Observer> seen;

    QString url(const QString &path = "/live") const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    }
    // The next connection the server accepts (null after the timeout).
    QTcpSocket *accept(int timeout = Timeout) {
        if (!server->hasPendingConnections() && !server->waitForNewConnection(0))
            (void)QTest::qWaitFor([this] { return server->hasPendingConnections(); }, timeout);
        return server->nextPendingConnection();
    }
    static QByteArray readRequest(QTcpSocket *peer) {
        QByteArray request;
        // A short result makes the caller's comparison fail, which says more than a bare timeout.
        (void)QTest::qWaitFor([&] { return (request += peer->readAll()).endsWith("\r\n\r\n"); },
                              Timeout);
        return request;
    }
    bool streamedSize(qsizetype size) {
        return QTest::qWaitFor([&] { return seen->streamed.size() >= size; }, Timeout);
    }

    // Every request the server gets, whole, in order; answered with what `answer` makes of
    // its target. A redirect's connection is closed after it, a stream's left open.
    QList<QByteArray> requests;
    void serveWith(std::function<QByteArray(const QByteArray &)> answer) {
        connect(server.get(), &QTcpServer::newConnection, server.get(), [this, answer] {
            while (QTcpSocket *peer = server->nextPendingConnection()) {
                auto request = std::make_shared<QByteArray>();
                connect(peer, &QTcpSocket::readyRead, peer, [this, peer, request, answer] {
                    *request += peer->readAll();
                    if (!request->endsWith("\r\n\r\n"))
                        return;
                    requests << *request;
                    const QByteArray reply = answer(request->split(' ').value(1));
                    peer->write(reply);
                    if (reply.startsWith("HTTP/1.1 3"))
                        peer->disconnectFromHost();
                });
            }
        });
    }
    static QByteArray redirect(const QByteArray &location, const QByteArray &status = "302 Found") {
        return "HTTP/1.1 " + status + "\r\nLocation: " + location +
               "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved";
    }
    static QByteArray firstRequest(const QByteArray &path) {
        return "GET " + path +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAccept: */*\r\n\r\n";
    }
    // "/hop/N" sends on to "/hop/N-1" (by a relative Location on odd N, the full address on
    // even ones, through every status that is followed), "/hop/0" to "/live", which plays.
    QByteArray chainAnswer(const QByteArray &target, const QByteArray &live) const {
        if (target == "/live")
            return live;
        const int n = target.mid(5).toInt();
        static const QList<QByteArray> statuses = {"301 Moved Permanently", "302 Found",
                                                   "303 See Other", "307 Temporary Redirect",
                                                   "308 Permanent Redirect"};
        const QByteArray next = n == 0 ? QByteArray("/live") : "/hop/" + QByteArray::number(n - 1);
        const QByteArray location = n % 2 ? next : url(QString::fromLatin1(next)).toLatin1();
        return redirect(location, statuses.at(n % statuses.size()));
    }

private Q_SLOTS:
    void init() {
        server = std::make_unique<QTcpServer>();
        QVERIFY(listenBelow32768(*server));
        port = server->serverPort();
        stream = std::make_unique<HTTPStream>();
        seen = std::make_unique<Observer>(*stream);
        requests.clear();
    }
    void cleanup() {
        seen.reset();
        stream.reset();
        server.reset();
    }

    void resolvesTarget_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("proxy");
        QTest::addColumn<QString>("proxyServer");
        QTest::addColumn<int>("proxyPort");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("error");
        const QString none;
        QTest::newRow("port and path")
            << "http://host:8000/" << false << none << 0 << "host" << 8000 << "/" << 0;
        QTest::newRow("no scheme, no path")
            << "host:8000" << false << none << 0 << "host" << 8000 << "/" << 0;
        QTest::newRow("default port")
            << "http://host" << false << none << 0 << "host" << 80 << "/" << 0;
        QTest::newRow("colon after path")
            << "host/a/b?t=1:2" << false << none << 0 << "host" << 80 << "/a/b?t=1:2" << 0;
        QTest::newRow("blanks around port")
            << "http://h: +8080 /x" << false << none << 0 << "h" << 8080 << "/x" << 0;
        QTest::newRow("zero or negative port")
            << "http://h:-5/x" << false << none << 0 << "h" << 0 << "/x" << 0;
        QTest::newRow("upper-case scheme")
            << "HTTP://host:8000/" << false << none << 0 << "" << 0 << "HTTP://host:8000/" << 13;
        QTest::newRow("empty port")
            << "http://h:/x" << false << none << 0 << "" << 0 << "http://h:/x" << 13;
        QTest::newRow("letters in port")
            << "h:80a" << false << none << 0 << "" << 0 << "h:80a" << 13;
        QTest::newRow("port too large")
            << "h:32768" << false << none << 0 << "" << 0 << "h:32768" << 6;
        QTest::newRow("very long port") << "h:99999999999999999999" << false << none << 0 << "" << 0
                                        << "h:99999999999999999999" << 6;
        QTest::newRow("CR LF") << "http://h/a\r\nX-Evil: 1" << false << none << 0 << "" << 0
                               << "http://h/a\r\nX-Evil: 1" << 5;
        QTest::newRow("DEL") << "http://h/a\x7f" << false << none << 0 << "" << 0
                             << "http://h/a\x7f" << 5;
        QTest::newRow("proxy, full url") << "http://h:8000/live" << true << "px" << 3128 << "px"
                                         << 3128 << "http://h:8000/live" << 0;
        QTest::newRow("proxy adds scheme")
            << "h/live" << true << "px" << 1 << "px" << 1 << "http://h/live" << 0;
        QTest::newRow("proxy without server")
            << "h/live" << true << "" << 3128 << "" << 0 << "h/live" << 0;
        QTest::newRow("proxy without port")
            << "h/live" << true << "px" << 0 << "" << 0 << "h/live" << 0;
        QTest::newRow("proxy, tab in url")
            << "h/\tx" << true << "px" << 8 << "" << 0 << "h/\tx" << 5;
        // Secure: the usual port is 443, and a proxy only tunnels (the secure rows below say
        // where the tunnel goes).
        QTest::newRow("secure") << "https://h/live" << false << none << 0 << "h" << 443 << "/live"
                                << 0;
        QTest::newRow("secure, port, no path")
            << "https://h:8443" << false << none << 0 << "h" << 8443 << "/" << 0;
        QTest::newRow("secure through proxy")
            << "https://h:8443/live" << true << "px" << 3128 << "h" << 8443 << "/live" << 0;
        QTest::newRow("upper-case secure scheme")
            << "HTTPS://h/" << false << none << 0 << "" << 0 << "HTTPS://h/" << 13;
    }
    void resolvesTarget() {
        QFETCH(QString, url);
        QFETCH(bool, proxy);
        QFETCH(QString, proxyServer);
        QFETCH(int, proxyPort);
        QFETCH(int, error);
        const StreamTarget t = ResolveStreamTarget(url, proxy, proxyServer, qint16(proxyPort));
        // The numbers are the ones hosts know, so the rows spell them out.
        QCOMPARE(t.error ? int(qToUnderlying(t.error->first)) : 0, error);
        if (error == 0) {
            QTEST(t.host, "host");
            QTEST(int(t.port), "port");
        }
        QTEST(t.url, "target");
        QCOMPARE(t.secure, url.startsWith(QLatin1String("https://")));
        const bool tunnel = t.secure && proxy;
        QCOMPARE(t.tunnelHost, tunnel ? proxyServer : QString());
        QCOMPARE(int(t.tunnelPort), tunnel ? proxyPort : 0);
    }

    void encodesBase64OverLatin1() {
        const QList<std::pair<QString, QByteArray>> cases = {
            {"", ""},
            {"f", "Zg=="},
            {"fo", "Zm8="},
            {"foo", "Zm9v"},
            {"foobar", "Zm9vYmFy"},
            {QString::fromUtf8("\u00e9\u00ff"), "6f8="},
            {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}};
        for (const auto &[text, expected] : cases)
            QCOMPARE(Base64Latin1(text), expected);
    }

    void addsAuthorisationOnlyForCompletePairs_data() {
        QTest::addColumn<QStringList>("credentials"); // user, password, proxy user, proxy password
        QTest::addColumn<QByteArray>("extraLines");
        QTest::newRow("none") << QStringList{"", "", "", ""} << QByteArray();
        QTest::newRow("user only") << QStringList{"u", "", "", ""} << QByteArray();
        QTest::newRow("password only") << QStringList{"", "p", "", "p"} << QByteArray();
        QTest::newRow("both") << QStringList{"Aladdin", "open sesame", "", ""}
                              << QByteArray(
                                     "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
        QTest::newRow("colon in user name")
            << QStringList{"a:b", "c", "", ""} << QByteArray("Authorization: Basic YTpiOmM=\r\n");
        QTest::newRow("proxy and user") << QStringList{"u", "p", "pu", "pp"}
                                        << QByteArray("Authorization: Basic dTpw\r\n"
                                                      "Proxy-Authorization: Basic cHU6cHA=\r\n");
    }
    void addsAuthorisationOnlyForCompletePairs() {
        QFETCH(QStringList, credentials);
        QFETCH(QByteArray, extraLines);
        QCOMPARE(BuildStreamRequest("/s?x=1", "radio", credentials[0], credentials[1],
                                    credentials[2], credentials[3]),
                 "GET /s?x=1 HTTP/1.1\r\nHost: radio\r\nConnection: close\r\nAccept: */*\r\n" +
                     extraLines + "\r\n");
    }

    void recognisesChallenges_data() {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("start");
        QTest::newRow("401 basic") << QByteArray("HTTP/1.0 401 No\r\nWWW-Authenticate: Basic "
                                                 "realm=\"r\"\r\n\r\n")
                                   << 401 << "You must provide user name and password to retrieve";
        QTest::newRow("401 digest") << QByteArray("HTTP/1.1 401 No\r\nWWW-Authenticate: Digest "
                                                  "realm=\"r\"\r\n\r\nWWW-Authenticate: Basic\r\n")
                                    << 401 << "Sorry, this application does support only";
        QTest::newRow("401 without challenge")
            << QByteArray("HTTP/1.1 401 No\r\n\r\n") << 401 << "Sorry, this application";
        QTest::newRow("407 basic")
            << QByteArray("HTTP/1.1 407 P\nProxy-Authenticate: Basic\n\n") << 407
            << "You must provide user name and password for the proxy";
        QTest::newRow("407 digest") << QByteArray("HTTP/1.1 407 P\r\nProxy-Authenticate: Digest "
                                                  "x\r\n\r\n")
                                    << 407 << "Sorry, this sample does support only";
        QTest::newRow("200") << QByteArray("ICY 200 OK\r\nWWW-Authenticate: Basic\r\n\r\n") << 0
                             << "";
        QTest::newRow("no status") << QByteArray("garbage401") << 0 << "";
    }
    void recognisesChallenges() {
        QFETCH(QByteArray, response);
        QFETCH(int, number);
        QFETCH(QString, start);
        const auto challenge = AuthenticationChallenge(response);
        QCOMPARE(challenge ? int(qToUnderlying(challenge->first)) : 0, number);
        if (challenge)
            QVERIFY2(challenge->second.startsWith(start), qPrintable(challenge->second));
    }

    void sendsExactRequest_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("urlAfter");
        QTest::newRow("path and query") << "/live?x=1"
                                        << "/live?x=1";
        QTest::newRow("no path") << ""
                                 << "/";
    }
    void sendsExactRequest() {
        QFETCH(QString, path);
        stream->setUrl(QStringLiteral("127.0.0.1:%1%2").arg(port).arg(path));
        stream->setUserName("user:x");
        stream->setPassword("pw");
        stream->StartStreaming();
        QTcpSocket *peer = accept();
        QVERIFY(peer);
        QFETCH(QString, urlAfter);
        QCOMPARE(stream->Url(), urlAfter);
        QCOMPARE(readRequest(peer), "GET " + urlAfter.toLatin1() +
                                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                        "Accept: */*\r\nAuthorization: Basic dXNlcjp4OnB3\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(seen->has("Request completed"), Timeout);
        QVERIFY(stream->isConnected());
    }

    void proxyGetsFullUrl() {
        stream->setUrl("radio.invalid:8000/live");
        stream->setUseProxy(true);
        stream->setProxyServer("127.0.0.1");
        stream->setProxyPort(qint16(port));
        stream->setProxyUserName("pu");
        stream->setProxyPassword("pp");
        stream->StartStreaming();
        QTcpSocket *peer = accept();
        QVERIFY(peer);
        QCOMPARE(readRequest(peer), "GET http://radio.invalid:8000/live HTTP/1.1\r\n"
                                    "Host: 127.0.0.1\r\nConnection: close\r\nAccept: */*\r\n"
                                    "Proxy-Authorization: Basic cHU6cHA=\r\n\r\n");
    }

    void refusesBadUrlWithoutConnecting_data() {
        // The server's port is only known once the test runs; %1 stands for it.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error");
        QTest::newRow("upper-case scheme") << "HTTP://127.0.0.1:%1/live"
                                           << "Error 13: Type mismatch";
        QTest::newRow("line break") << "http://127.0.0.1:%1/a\r\nX-Evil: 1"
                                    << "Error 5: Invalid procedure call or argument";
        QTest::newRow("empty") << QString() << QString();
    }
    void refusesBadUrlWithoutConnecting() {
        QFETCH(QString, url);
        QFETCH(QString, error);
        if (!url.isEmpty())
            url = url.arg(port);
        if (error.contains(QLatin1String("%1")))
            error = error.arg(port);
        QSignalSpy message(stream.get(), &HTTPStream::messageRequested);
        stream->setUrl(url);
        stream->StartStreaming();
        QCOMPARE(seen->events, error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(message.count(), error.isEmpty() ? 1 : 0);
        QCOMPARE(stream->Url(), url);
        QVERIFY(!accept(300));
        QVERIFY(!stream->isConnected());
    }

    void deliversEveryByteInOrder() {
        FakeSink sink;
        stream->setRecordingSink(&sink);
        stream->setUrl(url());
        stream->StartStreaming();
        QTcpSocket *peer = accept();
        QVERIFY(peer);
        readRequest(peer);
        QByteArray sent = "ICY 200 OK\r\nicy-name: Test\r\n\r\n";
        peer->write(sent);
        qsizetype recordedFrom = 0;
        qsizetype recordedTo = 0;
        for (int part = 0; part < 8; ++part) {
            // Only what arrives while the sink records is recorded.
            if (part == 3 || part == 6) {
                QVERIFY(streamedSize(sent.size()));
                sink.recording = part == 3;
                (part == 3 ? recordedFrom : recordedTo) = sent.size();
            }
            peer->write(pattern(25'000 + part, part));
            sent += pattern(25'000 + part, part);
        }
        peer->disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(seen->has("Response completed"), Timeout);
        QCOMPARE(seen->streamed.size(), sent.size());
        QVERIFY(seen->streamed == sent);
        QVERIFY(seen->countsContinuous);
        QCOMPARE(stream->DownloadedBytes(), qint64(sent.size()));
        QVERIFY(sink.appended == sent.mid(recordedFrom, recordedTo - recordedFrom));
        QCOMPARE(seen->events.first(), "Sending response");
        QCOMPARE(seen->events.last(), "Response completed");
        const auto middle = seen->events.mid(1, seen->events.size() - 3);
        QVERIFY(!middle.isEmpty());
        QCOMPARE(middle.count("Sending request"), middle.size());
        QCOMPARE(seen->events.at(seen->events.size() - 2), "Request completed");
    }

    void countsPerConnectionAndStopsQuietly() {
        stream->setUrl(url());
        stream->StartStreaming();
        QTcpSocket *first = accept();
        QVERIFY(first);
        readRequest(first);
        first->write(pattern(1000, 1));
        QVERIFY(streamedSize(1000));

        // Restarting while connected: a new connection, a new count, no end for the old one.
        stream->setUrl(url());
        stream->StartStreaming();
        QCOMPARE(stream->DownloadedBytes(), 0);
        QTcpSocket *second = accept();
        QVERIFY(second);
        QTRY_COMPARE_WITH_TIMEOUT(first->state(), QAbstractSocket::UnconnectedState, Timeout);
        QVERIFY(readRequest(second).startsWith("GET /live "));
        second->write(pattern(700, 2));
        QVERIFY(streamedSize(1700));
        QCOMPARE(stream->DownloadedBytes(), 700);

        const int before = seen->events.size();
        stream->StopStreaming();
        QVERIFY(!stream->isConnected());
        second->write(pattern(10, 3));
        second->disconnectFromHost();
        QTest::qWait(200);
        QCOMPARE(seen->events.size(), before);
        QVERIFY(!seen->has("Response completed"));
        QCOMPARE(stream->DownloadedBytes(), 700);
    }

    void reportsChallengeBeforeEnd_data() {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QString>("error");
        QTest::newRow("401 basic, split header")
            << QByteArray("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r"
                          "\nbody")
            << "Error 401: You must provide user name and password to retrieve the resource by "
               "that URL.";
        QTest::newRow("407 digest")
            << QByteArray("HTTP/1.1 407 Proxy\r\nProxy-Authenticate: Digest x\r\n\r\n")
            << "Error 407: Sorry, this sample does support only for Basic Authentication "
               "Scheme.\r\nThe proxy server requires the user authorization using a Digital "
               "Authentication Scheme.";
        QTest::newRow("200") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << "";
    }
    void reportsChallengeBeforeEnd() {
        QFETCH(QByteArray, response);
        QFETCH(QString, error);
        stream->setUrl(url());
        stream->StartStreaming();
        QTcpSocket *peer = accept();
        QVERIFY(peer);
        readRequest(peer);
        // Two arrivals, split inside the blank line that ends the header.
        const qsizetype split = response.indexOf("\r\n\r") + 3;
        peer->write(response.left(split));
        QVERIFY(streamedSize(split));
        peer->write(response.mid(split));
        peer->disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(seen->has("Response completed"), Timeout);
        QCOMPARE(seen->streamed, response);
        const QStringList tail = seen->events.mid(seen->events.indexOf("Request completed") + 1);
        const QStringList expected = error.isEmpty() ? QStringList{"Response completed"}
                                                     : QStringList{error, "Response completed"};
        QCOMPARE(tail, expected);
    }

    void findsRedirectTargets_data() {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QString>("location");
        for (const char *code : {"301", "302", "303", "307", "308"})
            QTest::newRow(code) << "HTTP/1.1 " + QByteArray(code) +
                                       " X\r\nServer: x\r\nLOCATION:  /next?a=1 \r\n\r\nbody"
                                << "/next?a=1";
        QTest::newRow("LF only") << QByteArray("HTTP/1.0 302 Found\nLocation: http://h/x\n\n")
                                 << "http://h/x";
        QTest::newRow("no Location") << QByteArray("HTTP/1.1 302 Found\r\n\r\n") << QString();
        QTest::newRow("304") << QByteArray("HTTP/1.1 304 Not Modified\r\nLocation: /x\r\n\r\n")
                             << QString();
        QTest::newRow("200") << QByteArray("HTTP/1.1 200 OK\r\nLocation: /x\r\n\r\n") << QString();
        QTest::newRow("ICY") << QByteArray("ICY 302 Found\r\nLocation: /x\r\n\r\n") << QString();
        QTest::newRow("in the body")
            << QByteArray("HTTP/1.1 302 Found\r\n\r\nLocation: /x\r\n") << QString();
    }
    void findsRedirectTargets() {
        QFETCH(QByteArray, response);
        QFETCH(QString, location);
        QCOMPARE(RedirectLocation(response).value_or(QString()), location);
    }

    // Each hop is asked exactly as the first address was; the host sees none of the
    // redirects' bytes, only the answer at the end, counted from its own first byte.
    void followsRedirects_data() {
        QTest::addColumn<int>("hops");
        QTest::newRow("1 hop") << 1;
        QTest::newRow("5 hops") << 5;
    }
    void followsRedirects() {
        QFETCH(int, hops);
        const QByteArray live = "ICY 200 OK\r\nicy-name: End\r\n\r\n" + pattern(30'000, 4);
        serveWith([&](const QByteArray &target) { return chainAnswer(target, live); });
        FakeSink sink;
        sink.recording = true;
        stream->setRecordingSink(&sink);
        const QString first = QStringLiteral("/hop/%1").arg(hops - 1);
        stream->setUrl(url(first));
        stream->StartStreaming();
        QVERIFY(streamedSize(live.size()));
        QVERIFY(seen->streamed == live);
        QVERIFY(sink.appended == live);
        QVERIFY(seen->countsContinuous);
        QCOMPARE(stream->DownloadedBytes(), live.size());
        QCOMPARE(stream->Url(), "/live");
        QCOMPARE(requests.size(), hops + 1);
        QCOMPARE(requests.first(), firstRequest(first.toLatin1()));
        for (int i = 1; i < hops; ++i)
            QCOMPARE(requests.at(i), firstRequest("/hop/" + QByteArray::number(hops - 1 - i)));
        QCOMPARE(requests.last(), firstRequest("/live"));
        QCOMPARE(seen->events.count(QStringLiteral("Redirected to %1").arg(url())), 1);
        QCOMPARE(seen->events.filter("Redirected to ").size(), hops);
        QVERIFY(seen->events.filter("Error").isEmpty());
        QVERIFY(stream->isConnected());
    }

    // The user's credentials are for the server they typed: a hop on that server keeps
    // them, a hop to another server is asked without them.
    void credentialsStayWithTheirServer() {
        QTcpServer other;
        QVERIFY(listenBelow32768(other));
        QByteArray otherRequest;
        connect(&other, &QTcpServer::newConnection, &other, [&] {
            while (QTcpSocket *peer = other.nextPendingConnection()) {
                connect(peer, &QTcpSocket::readyRead, peer, [&, peer] {
                    otherRequest += peer->readAll();
                    if (otherRequest.endsWith("\r\n\r\n"))
                        peer->write("ICY 200 OK\r\n\r\n" + pattern(4'000, 2));
                });
            }
        });
        const QByteArray elsewhere =
            "http://127.0.0.1:" + QByteArray::number(other.serverPort()) + "/live";
        serveWith([&](const QByteArray &target) -> QByteArray {
            if (target == "/same")
                return redirect("/away");
            if (target == "/away")
                return redirect(elsewhere);
            return "ICY 404 Not Found\r\n\r\n";
        });
        stream->setUserName(QStringLiteral("listener"));
        stream->setPassword(QStringLiteral("secret"));
        stream->setUrl(url("/same"));
        stream->StartStreaming();
        QTRY_VERIFY_WITH_TIMEOUT(otherRequest.endsWith("\r\n\r\n"), Timeout);
        const QByteArray authorization = "Authorization: Basic bGlzdGVuZXI6c2VjcmV0\r\n";
        QCOMPARE(requests.size(), 2);
        QVERIFY2(requests.at(0).contains(authorization), requests.at(0).constData());
        QVERIFY2(requests.at(1).contains(authorization), requests.at(1).constData());
        QVERIFY2(!otherRequest.contains("Authorization"), otherRequest.constData());
        QVERIFY(otherRequest.startsWith("GET /live HTTP/1.1\r\n"));
    }

    // A chain that cannot be followed ends with one Error naming where it would have gone;
    // nothing of it reaches the host, and nothing more is asked of anyone.
    void endsRedirectChains_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("requestCount");
        QTest::newRow("6 hops") << "/hop/5"
                                << "Error 310: The server redirects more than 5 times; the last "
                                   "address was {base}/live."
                                << 6;
        QTest::newRow("loop") << "/a"
                              << "Error 310: The server redirects in a loop, back to {base}/a."
                              << 2;
        QTest::newRow("file") << "/file"
                              << "Error 310: The server redirects to file:///etc/hostname, which "
                                 "is neither an http nor an https address."
                              << 1;
    }
    void endsRedirectChains() {
        QFETCH(QString, first);
        QFETCH(QString, error);
        QFETCH(int, requestCount);
        const QString base = url(QString());
        error.replace("{base}", base);
        serveWith([&](const QByteArray &target) -> QByteArray {
            if (target == "/a")
                return redirect("/b");
            if (target == "/b")
                return redirect(base.toLatin1() + "/a");
            if (target == "/file")
                return redirect("file:///etc/hostname");
            return chainAnswer(target, "ICY 200 OK\r\n\r\nsound");
        });
        stream->setUrl(url(first));
        stream->StartStreaming();
        QTRY_VERIFY_WITH_TIMEOUT(!seen->events.filter("Error").isEmpty(), Timeout);
        QCOMPARE(seen->events.filter("Error"), QStringList{error});
        QTest::qWait(200);
        QCOMPARE(requests.size(), requestCount);
        QCOMPARE(seen->streamed, QByteArray());
        QVERIFY(!seen->has("Response completed"));
        QVERIFY(!stream->isConnected());
    }

    // A status line that arrives in pieces is held only until it is whole; a redirect that
    // names no target is an answer like any other.
    void handsOverWhatIsNoRedirect() {
        stream->setUrl(url());
        stream->StartStreaming();
        QTcpSocket *peer = accept();
        QVERIFY(peer);
        readRequest(peer);
        peer->write("IC");
        QTest::qWait(100);
        QCOMPARE(seen->streamed, QByteArray());
        peer->write("Y 200 OK\r\n");
        QVERIFY(streamedSize(12));
        peer->write("\r\ndata");
        QVERIFY(streamedSize(18));
        QCOMPARE(seen->streamed, "ICY 200 OK\r\n\r\ndata");

        seen->events.clear();
        seen->streamed.clear();
        stream->setUrl(url());
        stream->StartStreaming();
        peer = accept();
        QVERIFY(peer);
        readRequest(peer);
        const QByteArray unnamed = "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n";
        peer->write(unnamed);
        peer->disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(seen->has("Response completed"), Timeout);
        QCOMPARE(seen->streamed, unnamed);
        QVERIFY(seen->events.filter("Error").isEmpty());
    }

    void reportsSocketFailures() {
        QTcpServer closed;
        QVERIFY(listenBelow32768(closed));
        const quint16 unused = closed.serverPort();
        closed.close();
        stream->setUrl(QStringLiteral("http://127.0.0.1:%1/").arg(unused));
        stream->StartStreaming();
        QTRY_VERIFY_WITH_TIMEOUT(!seen->events.isEmpty(), Timeout);
        QVERIFY2(seen->events.first().startsWith("Error 10061: "),
                 qPrintable(seen->events.first()));

        // Proxy mode without a proxy port still tries, and fails through the socket.
        seen->events.clear();
        stream->setUseProxy(true);
        stream->setProxyServer("127.0.0.1");
        stream->StartStreaming();
        QTRY_VERIFY_WITH_TIMEOUT(!seen->events.isEmpty(), Timeout);
        QVERIFY2(seen->events.first().startsWith("Error 11001: "),
                 qPrintable(seen->events.first()));
        QTest::qWait(100);
        QCOMPARE(seen->events.size(), 1);
        QVERIFY(!stream->isConnected());
    }

    void persistsOnlyNonDefaults() {
        QSignalSpy changed(stream.get(), &HTTPStream::propertyChanged);
        QVariantMap bag{{"Url", "stale"}};
        stream->WriteProperties(bag);
        QVERIFY(bag.isEmpty());

        stream->setProxyUserName("pu");
        stream->setProxyPassword("pp");
        stream->setUserName("u");
        stream->setPassword("p");
        stream->setUrl("http://h/");
        stream->setUseProxy(true);
        stream->setProxyServer("px");
        stream->setProxyPort(-3128);
        QStringList names;
        for (const auto &args : changed)
            names << args.at(0).toString();
        QCOMPARE(names, (QStringList{"ProxyUserName", "ProxyPassword", "UserName", "Password",
                                     "Url", "UseProxy", "ProxyServer", "ProxyPort"}));

        stream->WriteProperties(bag);
        QCOMPARE(bag.size(), 8);
        HTTPStream copy;
        copy.ReadProperties(bag);
        QVariantMap again;
        copy.WriteProperties(again);
        QCOMPARE(again, bag);
        QCOMPARE(copy.ProxyPort(), qint16(-3128));
        QVERIFY(copy.UseProxy());

        copy.ReadProperties({{"Password", "only"}});
        QCOMPARE(copy.Password(), "only");
        QCOMPARE(copy.Url(), QString());
        QVERIFY(!copy.UseProxy());
        QCOMPARE(copy.ProxyPort(), qint16(0));
    }
};

QTEST_GUILESS_MAIN(HttpStreamTest)
#include "tst_httpstream.moc"
