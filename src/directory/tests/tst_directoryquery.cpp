// The directory query: address texts, progress texts and page joining directly; the download
// and the controller's button flows against a scripted server on 127.0.0.1.
#include "directory/choices.h"
#include "directory/directorycontroller.h"
#include "directory/directoryquery.h"
#include "pagebuilder.h"
#include "streamsynth/streamserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace kestrune;
using namespace kestrune::testpages;

namespace {

constexpr int Timeout = 5000;
const QString Host = QStringLiteral("http://dir.test:8000");
const QString Marker = QStringLiteral("/sbin/shoutcast-playlist.pls");

// Answers each request with what `respond` returns for its request line, in two parts so the
// page arrives in more than one piece; an empty answer leaves the connection hanging, and so
// does `stallAfterHalf` after the first part.
class ScriptedServer : public QObject {
public:
    std::function<QByteArray(const QByteArray &)> respond;
    std::function<bool(const QByteArray &)> stallAfterHalf;
    QList<QByteArray> requestLines;
    int closedByClient = 0; // connections the client closed before the server did

    ScriptedServer() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    if (!m_closing.contains(socket))
                        ++closedByClient;
                });
            }
        });
    }
    bool listen() { return testsupport::listenOnLowPort(m_server); }
    QString host() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }

private:
    void read(QTcpSocket *socket) {
        QByteArray &request = m_requests[socket];
        if (request.contains("\r\n\r\n"))
            return;
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QByteArray line = request.left(request.indexOf("\r\n"));
        requestLines << line;
        const QByteArray answer = respond(line);
        if (answer.isEmpty())
            return;
        socket->write(answer.left(answer.size() / 2));
        if (stallAfterHalf && stallAfterHalf(line))
            return;
        const QByteArray rest = answer.mid(answer.size() / 2);
        QTimer::singleShot(30, socket, [this, socket, rest] {
            socket->write(rest);
            m_closing.insert(socket);
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_requests;
    QSet<QTcpSocket *> m_closing;
};

QByteArray response(const QString &body, bool withLength, const QByteArray &status = "200 OK") {
    const QByteArray bytes = body.toUtf8();
    QByteArray head = "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nConnection: close\r\n";
    if (withLength)
        head += "Content-Length: " + QByteArray::number(bytes.size()) + "\r\n";
    return head + "\r\n" + bytes;
}

Station station(const QString &id, const QString &name) {
    Station s;
    s.id = id;
    s.name = name;
    s.bitrate = QStringLiteral("48");
    return s;
}

// Everything the controller tells the window, in order.
struct Events {
    QStringList log;
    explicit Events(DirectoryController &c) {
        auto add = [this](const QString &prefix) {
            return [this, prefix](const auto &value) { log << prefix + toText(value); };
        };
        QObject::connect(&c, &DirectoryController::busyChanged, add("busy "));
        QObject::connect(&c, &DirectoryController::getStationsEnabled, add("button "));
        QObject::connect(&c, &DirectoryController::statusText, add("status "));
        QObject::connect(&c, &DirectoryController::captionChanged, add("caption "));
        QObject::connect(&c, &DirectoryController::titleChanged, add("title "));
        QObject::connect(&c, &DirectoryController::nextEnabled, add("next "));
        QObject::connect(&c, &DirectoryController::previousEnabled, add("previous "));
        QObject::connect(&c, &DirectoryController::message, add("message "));
        QObject::connect(&c, &DirectoryController::gridCleared, [this] { log << "clear"; });
        QObject::connect(&c, &DirectoryController::closePlaylistSocketRequested,
                         [this] { log << "close"; });
        QObject::connect(&c, &DirectoryController::rowAdded,
                         [this](const QString &name, const QStringList &cells) {
                             log << "row " + name + "|" + cells.join('|');
                         });
    }
    static QString toText(bool b) { return b ? "1" : "0"; }
    static QString toText(const QString &s) { return s; }
    QStringList starting(const QString &prefix) const {
        QStringList found;
        for (const QString &e : log)
            if (e.startsWith(prefix))
                found << e;
        return found;
    }
};

} // namespace

class DirectoryQueryTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QTemporaryDir cache; // the user's cache folder, for downloads without a program folder
    QString tempFile() const { return dir.filePath(DirectoryDownload::TemporaryFileName); }

    // A controller on `server` whose last page linked to `startAt` for Next and Previous.
    static void pointPagingAt(DirectoryState &state, const ScriptedServer &server,
                              const QString &startAt) {
        state.NextPageUrl = state.PreviousPageUrl =
            server.host() + "/directory/?sGenre=sGenre&numresult=25&startat=" + startAt;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QVERIFY(cache.isValid());
        qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    }

    void queryUrls_data() {
        QTest::addColumn<QString>("genre");
        QTest::addColumn<QString>("bandwidth");
        QTest::addColumn<QString>("query");
        QTest::newRow("top") << "Top 25 streams"
                             << "All Bitrates"
                             << "/directory/?sgenre=TopTen&numresult=25&maxbitrate=999";
        QTest::newRow("sub-genre") << "- Techno"
                                   << "56k modem"
                                   << "/directory/?sgenre=Techno&numresult=25&maxbitrate=56";
        QTest::newRow("unencoded") << "R&B/Soul"
                                   << "128 Kbps ISDN"
                                   << "/directory/?sgenre=R&B/Soul&numresult=25&maxbitrate=128";
        QTest::newRow("placeholder")
            << "Choose genre"
            << "28.8 modem"
            << "/directory/?sgenre=Choose genre&numresult=25&maxbitrate=24";
        QTest::newRow("dash inside") << "Hip-Hop"
                                     << "33.6 modem"
                                     << "/directory/?sgenre=p-Hop&numresult=25&maxbitrate=32";
    }
    void queryUrls() {
        QFETCH(QString, genre);
        QFETCH(QString, bandwidth);
        QFETCH(QString, query);
        QCOMPARE(QueryUrlText(Host, GenreWord(genre), MaxBitrateAfter(bandwidth, 7)), Host + query);
    }

    void choiceEdgeCases() {
        qsizetype classics = 0;
        for (const QString &entry : GenreEntries()) {
            if (entry == QLatin1String("- Classic")) {
                ++classics;
                QCOMPARE(GenreWord(entry), QStringLiteral("Classic"));
            }
        }
        QCOMPARE(classics, qsizetype(2)); // under Pop/Rock and under R&B/Soul
        QCOMPARE(MaxBitrateAfter(QStringLiteral("300 baud"), 56), qint16(56));
        QCOMPARE(SignedNumber(5120), QStringLiteral(" 5120"));
        QCOMPARE(SignedNumber(0), QStringLiteral(" 0"));
        QCOMPARE(SignedNumber(-3), QStringLiteral("-3"));
    }

    void contentLength_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("length"); // -1: not found
        QTest::newRow("any case") << "HTTP/1.1 200 OK\r\ncontent-LENGTH: 42\r\n\r\n" << 42;
        QTest::newRow("white space") << "Content-length:\t\n 7x\r\n" << 7;
        QTest::newRow("no digits") << "Content-Length: abc\r\n" << 0;
        QTest::newRow("absent") << "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n" << -1;
    }
    void contentLength() {
        QFETCH(QString, header);
        QFETCH(int, length);
        QCOMPARE(ContentLengthIn(header).value_or(-1), length);
    }

    void progressWithoutLength() {
        DownloadProgress progress;
        qint32 bytes = 0;
        DownloadProgress::Update u = progress.onProgress(5120, QString(), " Searching...", bytes);
        QCOMPARE(u.caption.value_or("none"),
                 QStringLiteral("Loading stations:  5120 bytes received"));
        QVERIFY(!u.title);
        u = progress.onProgress(1000, "HTTP/1.1 200 OK\r\n\r\n", *u.caption, bytes);
        QCOMPARE(u.caption.value_or("none"),
                 QStringLiteral("Loading stations:  6120 bytes received"));
        QVERIFY(!u.title);
        QCOMPARE(bytes, 6120);

        // The player's caption stays; the matching is case-sensitive.
        u = progress.onProgress(10, QString(), "Prebuffering 40%", bytes);
        QVERIFY(!u.caption);
        QCOMPARE(bytes, 6130);
        u = progress.onProgress(10, QString(), "prebuffering", bytes);
        QVERIFY(u.caption);
    }

    void progressWithLength() {
        const QString header = QStringLiteral("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        const qint32 headerLength = qint32(header.size());
        DownloadProgress progress;
        qint32 bytes = 0;
        // The header's length is taken off the first count.
        DownloadProgress::Update u = progress.onProgress(headerLength + 250, header, "", bytes);
        QCOMPARE(u.title.value_or("none"), QStringLiteral("Received  250 of  1000 - 25% Done"));
        QCOMPARE(bytes, headerLength + 250);
        u = progress.onProgress(417, header, "", bytes);
        QCOMPARE(u.title.value_or("none"), QStringLiteral("Received  667 of  1000 - 67% Done"));
        QVERIFY(progress.counting());
        u = progress.onProgress(333, header, "", bytes);
        QCOMPARE(u.title.value_or("none"), QStringLiteral("Received  1000 of  1000 - 100% Done"));
        QVERIFY(!progress.counting());

        // Complete: the next download counts afresh, without a length until its header;
        // a count smaller than the header goes below zero.
        bytes = 0;
        u = progress.onProgress(10, QString(), "", bytes);
        QVERIFY(!u.title);
        QCOMPARE(progress.receivedCount(), 10);
        u = progress.onProgress(5, header, "", bytes);
        QVERIFY(15 - headerLength < 0);
        QCOMPARE(u.title.value_or("none"), QStringLiteral("Received %1 of  1000 - %2% Done")
                                               .arg(15 - headerLength)
                                               .arg(qRound((15.0 - headerLength) / 10.0)));
    }

    void progressCarriesUnfinishedCount() {
        const QString header = QStringLiteral("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        DownloadProgress progress;
        qint32 bytes = 0;
        progress.onProgress(qint32(header.size()) + 500, header, "", bytes);
        bytes = 0; // the next download, before this one reached its length
        const DownloadProgress::Update u = progress.onProgress(100, QString(), "", bytes);
        QCOMPARE(u.title.value_or("none"), QStringLiteral("Received  600 of  1000 - 60% Done"));
        QCOMPARE(u.caption.value_or("none"),
                 QStringLiteral("Loading stations:  100 bytes received"));
    }

    void joinsLines() {
        QCOMPARE(JoinPageLines("a\nb\r\nc\rd\r\n"), QStringLiteral("abcd"));
        QCOMPARE(JoinPageLines("/sbin/shoutcast-\r\nplaylist.pls"), Marker);
        QCOMPARE(JoinPageLines("caf\xc3\xa9"), QStringLiteral("caf\u00e9"));
        QCOMPARE(JoinPageLines("caf\xe9\n"), QStringLiteral("caf\u00e9")); // not UTF-8

        QFile file(tempFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("one\r\ntwo\n");
        file.close();
        QCOMPARE(TakePageFile(tempFile()), QStringLiteral("onetwo"));
        QVERIFY(!QFileInfo::exists(tempFile()));
        QCOMPARE(TakePageFile(tempFile()), QString());
    }

    void failureCodes() {
        QCOMPARE(DirectoryDownload::failureCode(QNetworkReply::HostNotFoundError, false), 1001);
        QCOMPARE(DirectoryDownload::failureCode(QNetworkReply::ConnectionRefusedError, false),
                 1004);
        QCOMPARE(DirectoryDownload::failureCode(QNetworkReply::RemoteHostClosedError, false), 1004);
        QCOMPARE(DirectoryDownload::failureCode(QNetworkReply::RemoteHostClosedError, true), 1002);
        QCOMPARE(DirectoryDownload::failureCode(QNetworkReply::ContentNotFoundError, true), 1203);
    }

    void temporaryFileFolder() {
        QCOMPARE(DirectoryDownload(dir.path()).temporaryFilePath(), tempFile());
    }

    void getStations_data() {
        QTest::addColumn<bool>("withLength");
        QTest::newRow("with length") << true;
        QTest::newRow("without length") << false;
    }
    void getStations() {
        QFETCH(bool, withLength);
        Station second = station("2", "Beta &amp; Co");
        second.song.reset();
        QString secondRow = row(second);
        secondRow.insert(secondRow.indexOf("playlist.pls"), "\r\n"); // marker over two lines
        const QString body = "<html>\n" + row(station("1", "Alpha")) + "\r\n" + secondRow + "\n" +
                             QString(600, QLatin1Char(' ')) + "</html>\n";
        const qint32 size = qint32(body.toUtf8().size());

        ScriptedServer server;
        QVERIFY(server.listen());
        server.respond = [&](const QByteArray &) { return response(body, withLength); };
        DirectoryState state;
        state.NextPageUrl = "stale";
        DirectoryController controller(state, dir.path());
        controller.setDirectoryHost(server.host());
        Events events(controller);
        bool fileWhileLoading = false;
        connect(&controller.download(), &DirectoryDownload::progress, this,
                [&] { fileWhileLoading = QFileInfo::exists(tempFile()); });

        controller.getStations("- Drum and Bass", "56k modem", "");
        QCOMPARE(events.log.mid(0, 5),
                 QStringList({"busy 1", "button 0", "status Status: Searching stations",
                              "caption  Searching...", "clear"}));
        QCOMPARE(state.NextPageUrl, QString());
        QCOMPARE(state.MaxBitrate, qint16(56));
        QCOMPARE(state.DirectoryUrl,
                 server.host() + "/directory/?sgenre=Drum and Bass&numresult=25&maxbitrate=56");
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);

        QCOMPARE(
            server.requestLines,
            QList<QByteArray>(
                {"GET /directory/?sgenre=Drum%20and%20Bass&numresult=25&maxbitrate=56 HTTP/1.1"}));
        QVERIFY(fileWhileLoading);
        QVERIFY(!QFileInfo::exists(tempFile()));
        // Counted as on the wire: the header block and the page.
        const qint32 wire = size + qint32(controller.download().headerText().size());
        QCOMPARE(state.DirectoryBytes, wire);
        QVERIFY(state.DirectoryPage.contains(Marker + "?rn=2"));
        QVERIFY(!state.DirectoryPage.contains('\n'));
        QCOMPARE(state.StationCount, 2);
        QCOMPARE(controller.playlistPaths(), QStringList({Marker + "?rn=1", Marker + "?rn=2"}));
        const QStringList loading = events.starting("caption Loading");
        QVERIFY(!loading.isEmpty());
        QCOMPARE(loading.last(),
                 QStringLiteral("caption Loading stations:  %1 bytes received").arg(wire));
        QCOMPARE(events.log.mid(events.log.indexOf("clear", 5)),
                 QStringList({"clear", "row Alpha|[Rock]|10/100|48|Song",
                              "row Beta  Co|[Rock]|10/100|48|Unknown", "next 0", "previous 0",
                              "caption  2 stations found.", "status Status: Ready", "busy 0",
                              "button 1"}));

        const QStringList titles = events.starting("title ");
        if (!withLength) {
            QVERIFY(titles.isEmpty());
            return;
        }
        // The header's length comes off the count again, so a whole page ends at 100% and
        // the count stops for the next download.
        const QString header = controller.download().headerText();
        QVERIFY(header.startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(header.contains(QStringLiteral("Content-Length: %1\r\n").arg(size)));
        QCOMPARE(titles.last(), QStringLiteral("title Received  %1 of  %1 - 100% Done").arg(size));
        QVERIFY(!controller.downloadProgress().counting());
    }

    void genreGoesOutUnencoded_data() {
        QTest::addColumn<QString>("genre");
        QTest::addColumn<QByteArray>("requestLine");
        QTest::newRow("R&B/Soul")
            << "R&B/Soul"
            << QByteArray("GET /directory/?sgenre=R&B/Soul&numresult=25&maxbitrate=999 HTTP/1.1");
        QTest::newRow("Choose genre")
            << "Choose genre"
            << QByteArray(
                   "GET /directory/?sgenre=Choose%20genre&numresult=25&maxbitrate=999 HTTP/1.1");
    }
    void genreGoesOutUnencoded() {
        QFETCH(QString, genre);
        QFETCH(QByteArray, requestLine);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.respond = [](const QByteArray &) { return response("<html></html>", true); };
        DirectoryState state;
        DirectoryController controller(state, dir.path());
        controller.setDirectoryHost(server.host());
        Events events(controller);
        controller.getStations(genre, "All Bitrates", "");
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QCOMPARE(server.requestLines, QList<QByteArray>({requestLine}));
        QVERIFY(events.log.contains("caption  0 stations found."));
    }

    void refusedConnection() {
        quint16 port = 0;
        {
            QTcpServer closed;
            QVERIFY(testsupport::listenOnLowPort(closed));
            port = closed.serverPort();
        }
        DirectoryState state;
        DirectoryController controller(state, dir.path());
        controller.setDirectoryHost(QStringLiteral("http://127.0.0.1:%1").arg(port));
        Events events(controller);
        QSignalSpy failed(&controller.download(), &DirectoryDownload::failed);
        controller.getStations("- Techno", "All Bitrates", "");
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QCOMPARE(failed.size(), 1);
        const int code = failed.at(0).at(0).toInt();
        QVERIFY2(code == 1001 || code == 1004, qPrintable(QString::number(code)));
        QCOMPARE(
            events.log.mid(events.log.size() - 5),
            QStringList({"caption  Error loading stations. No connection?", "status Status: Ready",
                         "message Error loading stations. No connection?", "busy 0", "button 1"}));
    }

    void pagingFlows() {
        const QString first = row(station("1", "A")) + pagingLink("25", "[ Next ]");
        const QString second = pagingLink("0", "[ Previous ]") + row(station("2", "B"));
        ScriptedServer server;
        QVERIFY(server.listen());
        server.respond = [&](const QByteArray &line) {
            return response(line.contains("startat=25") ? second : first, true);
        };
        DirectoryState state;
        DirectoryController controller(state, dir.path());
        controller.setDirectoryHost(server.host());
        Events events(controller);
        const QString nextUrl =
            server.host() + "/directory/?sGenre=sGenre&numresult=25&startat=25&s=x";

        controller.getStations("- Techno", "All Bitrates", "");
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QVERIFY(events.log.contains("next 1"));
        QVERIFY(events.log.contains("previous 0"));
        QCOMPARE(state.NextPageUrl, nextUrl);
        const QString query = state.DirectoryUrl;

        // A page file left behind is not read: every page starts afresh.
        const auto leaveFile = [&] {
            QFile file(tempFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(row(station("9", "Left")).toUtf8() + "\n");
        };
        leaveFile();
        events.log.clear();
        controller.next();
        QCOMPARE(events.log, QStringList({"close", "caption  Searching...", "clear"}));
        QCOMPARE(state.DirectoryBytes, 0);
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QCOMPARE(server.requestLines.last(),
                 QByteArray("GET /directory/?sGenre=sGenre&numresult=25&startat=25&s=x HTTP/1.1"));
        QCOMPARE(events.starting("row "), QStringList({"row B|[Rock]|10/100|48|Song"}));
        QVERIFY(events.log.contains("next 0"));
        QVERIFY(events.log.contains("previous 1"));
        QVERIFY(!events.log.contains("busy 1"));
        QCOMPARE(state.DirectoryUrl, query);
        QCOMPARE(state.NextPageUrl, nextUrl); // a disabled button keeps its address
        QCOMPARE(state.PreviousPageUrl,
                 server.host() + "/directory/?sGenre=sGenre&numresult=25&startat=0&s=x");

        events.log.clear();
        controller.previous();
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QVERIFY(server.requestLines.last().contains("startat=0&s=x"));
        QCOMPARE(events.starting("row "), QStringList({"row A|[Rock]|10/100|48|Song"}));

        // Get stations removes it first.
        leaveFile();
        events.log.clear();
        controller.getStations("- Techno", "All Bitrates", "");
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QCOMPARE(events.starting("row "), QStringList({"row A|[Rock]|10/100|48|Song"}));

        events.log.clear();
        controller.selectionChanged();
        QCOMPARE(events.log, QStringList({"next 0", "previous 0"}));
        QCOMPARE(state.NextPageUrl, QString());
        QCOMPARE(state.PreviousPageUrl, QString());
    }

    void completionUsesBandwidthShownThen() {
        Station fast = station("1", "Fast");
        fast.bitrate = "128";
        ScriptedServer server;
        QVERIFY(server.listen());
        server.respond = [&](const QByteArray &) {
            return response(row(fast) + row(station("2", "Slow")), true);
        };
        DirectoryState state;
        DirectoryController controller(state, dir.path());
        controller.setDirectoryHost(server.host());
        QString bandwidth = "All Bitrates";
        controller.setBandwidthSource([&] { return bandwidth; });
        Events events(controller);
        controller.getStations("- Techno", bandwidth, "");
        bandwidth = "56k modem";
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QCOMPARE(events.starting("row "), QStringList({"row Slow|[Rock]|10/100|48|Song"}));
        QCOMPARE(state.MaxBitrate, qint16(56));
        QVERIFY(server.requestLines.value(0).contains("maxbitrate=999"));
    }

    void newDownloadAbortsRunningOne() {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.respond = [](const QByteArray &line) {
            return line.contains("/slow") ? QByteArray() : response("fast page", true);
        };
        DirectoryDownload download(dir.path());
        QSignalSpy finished(&download, &DirectoryDownload::finished);
        QSignalSpy failed(&download, &DirectoryDownload::failed);
        download.setDirectoryHost(server.host());
        download.start(server.host() + "/slow");
        QTRY_COMPARE_WITH_TIMEOUT(server.requestLines.size(), 1, Timeout);
        download.start(server.host() + "/fast");
        QVERIFY(finished.wait(Timeout));
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(download.takePage(), QStringLiteral("fast page"));
        QVERIFY(!QFileInfo::exists(download.temporaryFilePath()));
    }

    // A long page of bare rows (only the id and the two cells, the rest skipped by the fixed
    // distances): more stations than a 16-bit count holds, all the way into the state.
    void countsBeyondSixteenBits() {
        const QString bare = Marker + "?rn=7&" + QString(45, QLatin1Char('x')) +
                             QString(8, QLatin1Char('y')) + "12<" + QString(7, QLatin1Char('z')) +
                             "64<";
        QString body;
        body.reserve(bare.size() * 33000);
        for (int i = 0; i < 33000; ++i)
            body += bare;
        QVERIFY(body.size() < DirectoryDownload::MaxPageBytes);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.respond = [&](const QByteArray &) { return response(body, true); };
        DirectoryState state;
        DirectoryController controller(state, dir.path());
        controller.setDirectoryHost(server.host());
        int rows = 0;
        connect(&controller, &DirectoryController::rowAdded, this, [&] { ++rows; });
        Events events(controller);
        controller.getStations("- Techno", "All Bitrates", "");
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), 4 * Timeout);
        QCOMPARE(rows, 33000);
        QCOMPARE(state.StationCount, 33000);
        QCOMPARE(controller.playlistPaths().size(), 33000);
        QVERIFY(events.log.contains("caption  33000 stations found."));
    }

    // A page that brings no data shows no stations, whatever an earlier page file held.
    void emptyAnswerReadsNoOldFile() {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.respond = [](const QByteArray &) { return response(QString(), true); };
        DirectoryState state;
        DirectoryController controller(state, dir.path());
        controller.setDirectoryHost(server.host());
        pointPagingAt(state, server, "25");
        Events events(controller);
        {
            QFile file(tempFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(row(station("9", "Left")).toUtf8());
        }
        controller.next();
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QCOMPARE(server.requestLines.size(), 1);
        QVERIFY(events.starting("row ").isEmpty());
        QVERIFY(events.log.contains("caption  0 stations found."));
        QVERIFY(!QFileInfo::exists(tempFile()));
    }

    // Next pressed while a page is still arriving: the page in flight is dropped, its rows
    // already in the page file with it, and only the page asked for last is listed.
    void overlappingPagesListOnlyTheLast() {
        QString stalled = row(station("7", "Half1")) + row(station("8", "Half2"));
        stalled += QString(stalled.size() * 2, QLatin1Char(' '));
        ScriptedServer server;
        QVERIFY(server.listen());
        server.respond = [&](const QByteArray &line) {
            return response(line.contains("startat=25") ? stalled : row(station("2", "B")), true);
        };
        server.stallAfterHalf = [](const QByteArray &line) { return line.contains("startat=25"); };
        DirectoryState state;
        DirectoryController controller(state, dir.path());
        controller.setDirectoryHost(server.host());
        pointPagingAt(state, server, "25");
        Events events(controller);
        controller.next();
        // The first half, with both rows, is in the page file.
        QTRY_VERIFY_WITH_TIMEOUT(state.DirectoryBytes > stalled.size() / 2, Timeout);
        state.PreviousPageUrl.replace("startat=25", "startat=0");
        controller.previous();
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QCOMPARE(events.starting("row "), QStringList({"row B|[Rock]|10/100|48|Song"}));
        QCOMPARE(events.starting("caption ").last(), QStringLiteral("caption  1 stations found."));
        QTRY_COMPARE_WITH_TIMEOUT(server.closedByClient, 1, Timeout); // the first one abandoned
        QVERIFY(!QFileInfo::exists(tempFile()));
    }

    // Without a writable program folder the page file goes into the user's own cache folder,
    // which only the user may enter, never into the shared temporary folder.
    void pageFileInUsersCacheFolder() {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QVERIFY(folder.startsWith(cache.path() + '/'));
        constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup |
                                              QFile::ExeGroup | QFile::ReadOther |
                                              QFile::WriteOther | QFile::ExeOther;
        constexpr QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        const auto ownerOnly = [&] {
            const QFile::Permissions p = QFileInfo(folder).permissions();
            return QFileInfo(folder).isDir() && (p & owner) == owner && !(p & others);
        };

        QVERIFY(!QFileInfo::exists(folder));
        const QString expected = QDir(folder).filePath(DirectoryDownload::TemporaryFileName);
        QCOMPARE(DirectoryDownload(dir.filePath("missing")).temporaryFilePath(), expected);
        QVERIFY(ownerOnly());
        // A folder that is already there, open to others, is closed.
        QVERIFY(QFile::setPermissions(folder, owner | QFile::ReadGroup | QFile::ExeGroup |
                                                  QFile::ReadOther | QFile::ExeOther));
        QVERIFY(!ownerOnly());
        {
            QFile plainFile(dir.filePath("a file"));
            QVERIFY(plainFile.open(QIODevice::WriteOnly));
        }
        QCOMPARE(DirectoryDownload(dir.filePath("a file")).temporaryFilePath(), expected);
        QVERIFY(ownerOnly());

        // A whole download through it.
        ScriptedServer server;
        QVERIFY(server.listen());
        server.respond = [](const QByteArray &) { return response(row(station("1", "A")), true); };
        DirectoryState state;
        DirectoryController controller(state, dir.filePath("missing"));
        controller.setDirectoryHost(server.host());
        Events events(controller);
        bool inCache = false;
        connect(&controller.download(), &DirectoryDownload::progress, this,
                [&] { inCache = QFileInfo::exists(expected); });
        controller.getStations("- Techno", "All Bitrates", "");
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QVERIFY(inCache);
        QCOMPARE(events.starting("row "), QStringList({"row A|[Rock]|10/100|48|Song"}));
        QVERIFY(!QFileInfo::exists(expected));
        QVERIFY(!QFileInfo::exists(QDir(QDir::tempPath()).filePath("$$tmp.kt")));
    }

    // An error status ends the search like a lost connection does, naming the status.
    void errorStatusEndsTheSearch_data() {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<int>("code");
        QTest::newRow("404") << QByteArray("404 Not Found")
                             << 1000 + int(QNetworkReply::ContentNotFoundError);
        QTest::newRow("500") << QByteArray("500 Internal Server Error")
                             << 1000 + int(QNetworkReply::InternalServerError);
    }
    void errorStatusEndsTheSearch() {
        QFETCH(QByteArray, status);
        QFETCH(int, code);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.respond = [&](const QByteArray &) {
            return response(row(station("1", "A")) + QString(3000, QLatin1Char(' ')), true, status);
        };
        DirectoryState state;
        DirectoryController controller(state, dir.path());
        controller.setDirectoryHost(server.host());
        Events events(controller);
        QSignalSpy failed(&controller.download(), &DirectoryDownload::failed);
        controller.getStations("- Techno", "All Bitrates", "");
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), code);
        const QString text = "Error loading stations. The directory answered " + status;
        QVERIFY(events.log.contains("caption Loading stations:  " +
                                    QString::number(state.DirectoryBytes) + " bytes received"));
        QCOMPARE(events.log.mid(events.log.size() - 5),
                 QStringList({"caption  " + text, "status Status: Ready", "message " + text,
                              "busy 0", "button 1"}));
        QVERIFY(events.starting("row ").isEmpty());
        QVERIFY(!QFileInfo::exists(tempFile()));
    }

    // A page broken off halfway is no lost connection: no message box, but the search ends
    // and nothing says stations are still loading.
    void brokenPageEndsTheSearchQuietly() {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.respond = [](const QByteArray &) {
            QByteArray answer = response(row(station("1", "A")), true);
            answer.replace("Content-Length: ", "Content-Length: 9");
            return answer;
        };
        DirectoryState state;
        DirectoryController controller(state, dir.path());
        controller.setDirectoryHost(server.host());
        Events events(controller);
        QSignalSpy failed(&controller.download(), &DirectoryDownload::failed);
        controller.getStations("- Techno", "All Bitrates", "");
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), 1000 + int(QNetworkReply::RemoteHostClosedError));
        QVERIFY(events.starting("message").isEmpty());
        QCOMPARE(events.log.mid(events.log.size() - 4),
                 QStringList({"caption  Error loading stations.", "status Status: Ready", "busy 0",
                              "button 1"}));
        QVERIFY(!QFileInfo::exists(tempFile()));
    }

    // A page may be 8 MiB; one byte more and the download stops there. A length announced
    // as too large is not waited for: that server sends half its page and then nothing.
    void pageSizeCap_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<bool>("accepted");
        const int cap = 8 * 1024 * 1024;
        QTest::newRow("at the cap") << cap << false << true;
        QTest::newRow("over, announced") << cap + 1 << true << false;
        QTest::newRow("over, not announced") << cap + 1 << false << false;
    }
    void pageSizeCap() {
        QFETCH(int, size);
        QFETCH(bool, withLength);
        QFETCH(bool, accepted);
        QString body = row(station("1", "A"));
        body += QString(size - body.size(), QLatin1Char(' '));
        ScriptedServer server;
        QVERIFY(server.listen());
        server.respond = [&](const QByteArray &) { return response(body, withLength); };
        server.stallAfterHalf = [&](const QByteArray &) { return withLength; };
        DirectoryState state;
        DirectoryController controller(state, dir.path());
        controller.setDirectoryHost(server.host());
        Events events(controller);
        QSignalSpy failed(&controller.download(), &DirectoryDownload::failed);
        controller.getStations("- Techno", "All Bitrates", "");
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), 4 * Timeout);
        QVERIFY(!QFileInfo::exists(tempFile()));
        if (accepted) {
            QCOMPARE(failed.size(), 0);
            QCOMPARE(events.starting("row "), QStringList({"row A|[Rock]|10/100|48|Song"}));
            return;
        }
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), int(DownloadError::PageTooLarge));
        const QString text = "Error loading stations. The directory page is too large";
        QCOMPARE(events.log.mid(events.log.size() - 5),
                 QStringList({"caption  " + text, "status Status: Ready", "message " + text,
                              "busy 0", "button 1"}));
        QVERIFY(events.starting("row ").isEmpty());
        QVERIFY(state.DirectoryBytes <= size);
    }

    void directoryAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("followed");
        QTest::newRow("page link") << Host + "/directory/?sGenre=sGenre&startat=25" << Host << true;
        QTest::newRow("any case") << "HTTP://DIR.test:8000/x" << Host << true;
        QTest::newRow("usual port written") << "http://radio.test:80/d"
                                            << "http://radio.test" << true;
        QTest::newRow("usual port left out") << "http://radio.test/d"
                                             << "http://radio.test:80" << true;
        QTest::newRow("other port") << "http://dir.test:8001/directory/" << Host << false;
        QTest::newRow("no port") << "http://dir.test/directory/" << Host << false;
        QTest::newRow("other scheme") << "https://dir.test:8000/directory/" << Host << false;
        QTest::newRow("other host") << "http://other.test:8000/directory/" << Host << false;
        QTest::newRow("user part") << "http://dir.test:8000@other.test/" << Host << false;
        QTest::newRow("local file") << "file:///etc/hostname" << Host << false;
        QTest::newRow("relative") << "/directory/?startat=25" << Host << false;
        QTest::newRow("page text") << QString("25&s=x\">[ Next ]</a>") << Host << false;
        QTest::newRow("empty") << QString() << Host << false;
        QTest::newRow("no host given") << Host + "/directory/" << QString() << false;
    }
    void directoryAddresses() {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(bool, followed);
        QCOMPARE(IsDirectoryAddress(url, host), followed);
    }

    // A paging link that leads off the directory disables its button, and neither the
    // button's handler nor the download fetches it: here a local file was to be listed.
    void pagingLinkOffTheDirectory() {
        QTemporaryDir local;
        const QString localPage = local.filePath("page.html");
        {
            QFile file(localPage);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(row(station("6", "Local")).toUtf8());
        }
        // Exactly 50 characters before the button text, and no "?startat=": the link text
        // itself becomes the address.
        QString lead = QUrl::fromLocalFile(localPage).toString() + "?";
        QVERIFY(lead.size() <= 50);
        lead += QString(50 - lead.size(), QLatin1Char('#'));
        const QString first = row(station("1", "A")) + pagingLink("25", "[ Next ]");
        const QString second = row(station("2", "B")) + QString(60, ' ') + lead + "[ Next ]";
        ScriptedServer server;
        QVERIFY(server.listen());
        server.respond = [&](const QByteArray &line) {
            return response(line.contains("startat=25") ? second : first, true);
        };
        DirectoryState state;
        DirectoryController controller(state, dir.path());
        controller.setDirectoryHost(server.host());
        Events events(controller);
        controller.getStations("- Techno", "All Bitrates", "");
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QVERIFY(events.log.contains("next 1"));

        events.log.clear();
        controller.next();
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QCOMPARE(events.starting("row "), QStringList({"row B|[Rock]|10/100|48|Song"}));
        QVERIFY(state.NextPageUrl.startsWith("file:"));
        QVERIFY(events.log.contains("next 0"));

        events.log.clear();
        controller.next();
        QTest::qWait(200);
        QVERIFY(events.starting("row ").isEmpty());
        QCOMPARE(server.requestLines.size(), 2);

        // The download itself refuses it too, and a move to another port.
        DirectoryDownload download(dir.path());
        download.setDirectoryHost(server.host());
        QSignalSpy failed(&download, &DirectoryDownload::failed);
        QSignalSpy finished(&download, &DirectoryDownload::finished);
        download.start(state.NextPageUrl);
        QVERIFY(failed.wait(Timeout));
        QCOMPARE(failed.at(0).at(0).toInt(), int(DownloadError::AddressRefused));
        QCOMPARE(finished.size(), 0);
        QCOMPARE(download.takePage(), QString());
    }

    // A directory that has moved is followed to its new address, on another host too, and
    // through a chain of 5; the redirects' own bodies are no page.
    void redirectsAreFollowed_data() {
        QTest::addColumn<int>("hops");
        QTest::newRow("1 hop") << 1;
        QTest::newRow("5 hops") << 5;
    }
    void redirectsAreFollowed() {
        QFETCH(int, hops);
        ScriptedServer elsewhere;
        QVERIFY(elsewhere.listen());
        elsewhere.respond = [](const QByteArray &) {
            return response(row(station("6", "E")), true);
        };
        ScriptedServer server;
        QVERIFY(server.listen());
        // "/hop/N" (relative) goes on to "/hop/N-1", the last one to the other host.
        server.respond = [&](const QByteArray &line) {
            const QByteArray target = line.split(' ').value(1);
            const int n = target.startsWith("/hop/") ? target.mid(5).toInt() : hops - 1;
            const QByteArray location = n == 0 ? elsewhere.host().toUtf8() + "/directory/?moved"
                                               : "/hop/" + QByteArray::number(n - 1);
            return "HTTP/1.1 301 Moved Permanently\r\nLocation: " + location +
                   "\r\nContent-Length: 13\r\nConnection: close\r\n\r\n<td>moved</td>";
        };
        DirectoryState state;
        DirectoryController controller(state, dir.path());
        controller.setDirectoryHost(server.host());
        Events events(controller);
        controller.getStations("- Techno", "All Bitrates", "");
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QCOMPARE(events.starting("row "), QStringList{"row E|[Rock]|10/100|48|Song"});
        QCOMPARE(server.requestLines.size(), hops);
        QCOMPARE(elsewhere.requestLines, QList<QByteArray>{"GET /directory/?moved HTTP/1.1"});
        QVERIFY(events.starting("message ").isEmpty());
    }

    // A chain that cannot be followed ends the search with a message naming the address it
    // ended at, which is never asked for.
    void redirectsThatEndTheSearch_data() {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("requestCount");
        QTest::newRow("loop") << QByteArray("/hop/1")
                              << "The directory redirects in a loop, back to {host}/hop/1." << 3;
        QTest::newRow("6 hops") << QByteArray("/hop/6")
                                << "The directory redirects more than 5 times; the last address "
                                   "was {host}/hop/1."
                                << 6;
        QTest::newRow("file") << QByteArray("file:///etc/hostname")
                              << "The directory redirects to file:///etc/hostname, which is "
                                 "neither an http nor an https address."
                              << 1;
    }
    void redirectsThatEndTheSearch() {
        QFETCH(QByteArray, location);
        QFETCH(QString, reason);
        QFETCH(int, requestCount);
        ScriptedServer server;
        QVERIFY(server.listen());
        reason.replace("{host}", server.host());
        // "/hop/N" goes on to "/hop/N-1", "/hop/1" back to "/hop/2"; the query to `location`.
        server.respond = [&](const QByteArray &line) {
            const QByteArray target = line.split(' ').value(1);
            QByteArray next = location;
            if (target.startsWith("/hop/")) {
                const int n = target.mid(5).toInt();
                next = "/hop/" + QByteArray::number(n == 1 ? 2 : n - 1);
            }
            return "HTTP/1.1 302 Found\r\nLocation: " + next +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        };
        DirectoryState state;
        DirectoryController controller(state, dir.path());
        controller.setDirectoryHost(server.host());
        Events events(controller);
        controller.getStations("- Techno", "All Bitrates", "");
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        const QString text = "Error loading stations. " + reason;
        QVERIFY2(events.log.contains("message " + text), qPrintable(events.log.join(" / ")));
        QVERIFY(events.starting("row ").isEmpty());
        QCOMPARE(server.requestLines.size(), requestCount);
    }

    // A header that never ends keeps data coming, so no silence ever times the page out:
    // the page's own time limit ends the search.
    void endlessHeaderEndsTheSearch() {
        QTcpServer server;
        QVERIFY(testsupport::listenOnLowPort(server));
        QTimer writer;
        QList<QTcpSocket *> sockets;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(&server);
                socket->write("HTTP/1.1 200 OK\r\n");
                sockets << socket;
            }
        });
        int line = 0;
        connect(&writer, &QTimer::timeout, this, [&] {
            for (QTcpSocket *socket : sockets)
                socket->write("X-More-" + QByteArray::number(line++) + ": yes\r\n");
        });
        writer.start(10);
        DirectoryState state;
        DirectoryController controller(state, dir.path());
        controller.setDirectoryHost(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()));
        controller.download().setTimeLimit(1000);
        Events events(controller);
        QSignalSpy failed(&controller.download(), &DirectoryDownload::failed);
        controller.getStations("- Techno", "All Bitrates", "");
        QTRY_VERIFY_WITH_TIMEOUT(events.log.contains("button 1"), Timeout);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), int(DownloadError::CannotConnect));
        QVERIFY(events.log.contains("message Error loading stations. No connection?"));
        QVERIFY(line > 10); // it was still sending when the search ended
    }
};

QTEST_GUILESS_MAIN(DirectoryQueryTest)
#include "tst_directoryquery.moc"
