// Titles from Icecast servers through the application model, as a user plays and records:
// the station simulator's Icecast-style mount, and a real Icecast 2 server started here with
// ffmpeg as its source, whose title is changed through the server's admin request. In both,
// the song label follows the server and a recording across the change gives two files whose
// ID3v1 tags carry the two titles.
#include "core/registry.h"
#include "core/settings.h"
#include "directory/directorycontroller.h"
#include "mp3info/id3v1.h"
#include "recorder/nowplaying.h"
#include "recorder/recorder.h"
#include "shell/appmodel.h"
#include "stationsim/icecastmount.h"
#include "stationsim/pages.h"
#include "stationsim/simulator.h"
#include "stream/connection.h"
#include "stream/engine.h"
#include "stream/httpstream.h"
#include "stream/playerstatus.h"
#include "streamsynth/streamserver.h"

#include "onestation.h"
#include "pageserver.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace kestrune;
using testsupport::httpReply;
using testsupport::requestPath;

namespace {

constexpr int WaitMs = 15000;

// A directory of one station whose playlist holds the given stream address.
class OneStationDirectory {
public:
    explicit OneStationDirectory(QString streamUrl)
        : m_streamUrl(std::move(streamUrl)) {
        m_station.id = QStringLiteral("54321");
        m_station.name = QStringLiteral("Icecast Station");
        m_station.genre = QStringLiteral("Ambient");
        m_station.servers = 1;
        m_server.setRouter([this](const QByteArray &head) {
            testsupport::StreamRoute route;
            route.kind = testsupport::StreamRoute::Kind::Reply;
            route.reply = testsupport::oneStationDirectoryAnswer(requestPath(head), m_station,
                                                                 m_server.port(), {m_streamUrl});
            if (route.reply.isEmpty())
                route.reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            return route;
        });
    }
    bool listen() { return m_server.listen(); }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()); }

private:
    QString m_streamUrl;
    stationsim::Station m_station;
    testsupport::PacedStreamServer m_server{testsupport::StreamServerOptions{}};
};

// A user's settings and recordings folder, and the model playing the directory's station.
struct Player {
    QTemporaryDir root;
    Registry registry{root.filePath(QStringLiteral("settings"))};
    Settings settings{registry, root.path()};
    std::unique_ptr<AppModel> model;

    bool start(const QString &directory) {
        qputenv("KESTRUNE_DIRECTORY_URL", directory.toLatin1());
        settings.LoadSettings();
        settings.RecOutputDir = root.filePath(QStringLiteral("Recordings"));
        if (!QDir().mkpath(settings.RecOutputDir))
            return false;
        model = std::make_unique<AppModel>(settings);
        model->directory().getStations(QStringLiteral("Top 25 streams"),
                                       QStringLiteral("All Bitrates"), model->status().caption());
        if (!QTest::qWaitFor(
                [&] {
                    return !model->directory().download().isRunning() &&
                           model->stationRows().size() == 1;
                },
                WaitMs))
            return false;
        if (!model->selectStation(0))
            return false;
        model->connection().Start();
        return QTest::qWaitFor([&] { return model->status().phase() == PlayerPhase::Playing; },
                               WaitMs);
    }
    QString song() const { return model->label(StationLabel::Artist); }
    // Polls as the window's timer does until the label shows `song`.
    bool pollUntil(const QString &song) {
        return QTest::qWaitFor(
            [&] {
                if (this->song() == song)
                    return true;
                model->GetArtist();
                return QTest::qWaitFor([&] { return this->song() == song; }, 700);
            },
            WaitMs);
    }
    // One poll that reads a song, as the window's 5 s timer makes while playing.
    bool pollOnce() {
        QSignalSpy read(&model->tracker(), &NowPlayingTracker::songRead);
        model->GetArtist();
        return read.wait(WaitMs);
    }
    bool recordedMore() {
        return QTest::qWaitFor(
            [&] {
                return model->engine().client().DownloadedBytes() >
                       model->recording().RecordStartBytes + 20000;
            },
            WaitMs);
    }
};

QString tagTitle(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 128)
        return QStringLiteral("(no file)");
    f.seek(f.size() - 128);
    const std::optional<Id3v1Fields> tag = ReadId3v1Tag(f.read(128));
    return tag ? tag->title : QStringLiteral("(no tag)");
}

// Plays the station, records across a title change made by `change`, and checks both
// files' tags. `first` and `second` are the titles before and after.
void recordAcrossChange(Player &p, const QString &first, const QString &second,
                        const std::function<void()> &change) {
    QVERIFY2(p.pollUntil(first), qPrintable(p.song()));
    p.model->recorder().Record();
    QVERIFY(p.model->recording().IsRecording);
    const QString firstFile = p.model->recording().RecFileName;
    // The file's tag takes the song of the first poll after it opened.
    QVERIFY(p.pollOnce());
    QVERIFY(p.recordedMore());
    change();
    QVERIFY2(p.pollUntil(second), qPrintable(p.song()));
    QVERIFY(p.model->recording().IsRecording);
    const QString secondFile = p.model->recording().RecFileName;
    QVERIFY(secondFile != firstFile);
    QVERIFY(p.recordedMore());
    p.model->recorder().StopRecord();
    p.model->connection().Stop();
    QCOMPARE(tagTitle(firstFile), first.left(30));
    QCOMPARE(tagTitle(secondFile), second.left(30));
    QVERIFY(QFileInfo(firstFile).size() > 128);
    QVERIFY(QFileInfo(secondFile).size() > 128);
}

// A port nobody listens on, below 32768 (the program reads a port as signed 16 bits).
quint16 freeLowPort() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

// A GET to 127.0.0.1:port; the whole answer, or empty when none came in time.
QByteArray httpGet(QNetworkAccessManager &manager, const QString &url) {
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, 3000);
    const QByteArray body = finished ? reply->readAll() : QByteArray();
    reply->abort();
    reply->deleteLater();
    return body;
}

// Debian's icecast2 on a free port with one mount, /live.mp3, fed by ffmpeg.
class RealIcecast {
public:
    ~RealIcecast() {
        for (QProcess *process : {&m_source, &m_server}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    // Empty when it runs, else why not.
    QString start() {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        m_port = freeLowPort();
        if (m_port == 0)
            return QStringLiteral("no free port");
        const QString log = m_dir.filePath(QStringLiteral("log"));
        QDir().mkpath(log);
        const QString config = m_dir.filePath(QStringLiteral("icecast.xml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the configuration");
        file.write(
            QStringLiteral("<icecast><limits><clients>10</clients><sources>2</sources></limits>\n"
                           "<authentication><source-password>src-pw</source-password>"
                           "<admin-user>admin</admin-user><admin-password>admin-pw</admin-password>"
                           "</authentication>\n<hostname>127.0.0.1</hostname>\n"
                           "<listen-socket><port>%1</port><bind-address>127.0.0.1</bind-address>"
                           "</listen-socket>\n<paths><basedir>/usr/share/icecast2</basedir>"
                           "<logdir>%2</logdir><webroot>/usr/share/icecast2/web</webroot>"
                           "<adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
                           "<logging><loglevel>2</loglevel></logging>"
                           "<security><chroot>0</chroot></security></icecast>\n")
                .arg(m_port)
                .arg(log)
                .toUtf8());
        file.close();
        // Icecast refuses to run as root: then it runs as nobody, who must read all this.
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QFile::setPermissions(m_dir.path(), open);
        QFile::setPermissions(log, open | QFile::WriteGroup | QFile::WriteOther);
        QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                          QFile::ReadOther);
        QStringList command{QStringLiteral("icecast2"), QStringLiteral("-c"), config};
        if (::getuid() == 0)
            command =
                QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                            QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")} +
                command;
        m_server.setProgram(command.takeFirst());
        m_server.setArguments(command);
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start();
        const bool up = QTest::qWaitFor(
            [this] {
                if (m_server.state() == QProcess::NotRunning)
                    return true;
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, m_port);
                return probe.waitForConnected(200);
            },
            10000);
        if (!up || m_server.state() == QProcess::NotRunning)
            return QStringLiteral("icecast2 did not start");

        m_source.setProgram(QStringLiteral("ffmpeg"));
        m_source.setArguments(
            {QStringLiteral("-nostdin"),
             QStringLiteral("-loglevel"),
             QStringLiteral("error"),
             QStringLiteral("-re"),
             QStringLiteral("-f"),
             QStringLiteral("lavfi"),
             QStringLiteral("-i"),
             QStringLiteral("sine=frequency=440:sample_rate=44100"),
             QStringLiteral("-ac"),
             QStringLiteral("2"),
             QStringLiteral("-c:a"),
             QStringLiteral("libmp3lame"),
             QStringLiteral("-b:a"),
             QStringLiteral("128k"),
             QStringLiteral("-content_type"),
             QStringLiteral("audio/mpeg"),
             QStringLiteral("-ice_name"),
             QStringLiteral("Kestrune Test"),
             QStringLiteral("-f"),
             QStringLiteral("mp3"),
             QStringLiteral("icecast://source:src-pw@127.0.0.1:%1/live.mp3").arg(m_port)});
        m_source.setStandardOutputFile(QProcess::nullDevice());
        m_source.setStandardErrorFile(QProcess::nullDevice());
        m_source.start();
        // Until the listing names the mount.
        const bool mounted = QTest::qWaitFor(
            [this] {
                return m_source.state() == QProcess::NotRunning ||
                       httpGet(m_manager, base() + QStringLiteral("/status-json.xsl"))
                           .contains("/live.mp3");
            },
            15000);
        if (!mounted || m_source.state() == QProcess::NotRunning)
            return QStringLiteral("the mount did not come up");
        return {};
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString mountUrl() const { return base() + QStringLiteral("/live.mp3"); }
    // The admin's metadata request, as a station's software makes it.
    bool setTitle(const QString &title) {
        QUrl url(base() + QStringLiteral("/admin/metadata"));
        url.setUserName(QStringLiteral("admin"));
        url.setPassword(QStringLiteral("admin-pw"));
        url.setQuery(QStringLiteral("mount=/live.mp3&mode=updinfo&charset=UTF-8&song=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(title)));
        return httpGet(m_manager, url.toString()).contains("Metadata update successful");
    }

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QProcess m_server;
    QProcess m_source;
    QNetworkAccessManager m_manager;
};

} // namespace

class IcecastTitlesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void simulatorMount() {
        stationsim::StationSimulator sim(stationsim::FreePortOptions());
        qint64 now = 0;
        sim.setClock([&now] { return now; });
        QVERIFY(sim.start());
        OneStationDirectory directory(
            QStringLiteral("http://127.0.0.1:%1/live.mp3").arg(sim.streamPorts().at(0)));
        QVERIFY(directory.listen());
        Player p;
        QVERIFY(p.start(directory.address()));
        const stationsim::Station station = stationsim::icecastStation();
        recordAcrossChange(p, station.songAt(0), station.songAt(1), [&now] { now = 30000; });
        // Stopped: the station's history is gone with it.
        QCOMPARE(p.model->tracker().icecastHistory(), std::nullopt);
    }

    void realIcecastServer() {
        for (const char *tool : {"icecast2", "ffmpeg"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/deps installs it)")
                                     .arg(QString::fromLatin1(tool))));
        }
        RealIcecast icecast;
        const QString failure = icecast.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString first = QStringLiteral("Mira Vale - Northern Lights");
        const QString second = QStringLiteral("Tidewater \u00e9t\u00e9");
        QVERIFY(icecast.setTitle(first));
        OneStationDirectory directory(icecast.mountUrl());
        QVERIFY(directory.listen());
        Player p;
        QVERIFY(p.start(directory.address()));
        recordAcrossChange(p, first, second, [&] { QVERIFY(icecast.setTitle(second)); });
    }
};

QTEST_GUILESS_MAIN(IcecastTitlesTest)
#include "tst_icecasttitles.moc"
