// Signaling relay figures of zuno-service, loopback only:
//  1. latency of one relayed message (host -> service -> viewer), one at a time: median and p99;
//  2. how many concurrent sessions the service holds with every message delivered, each session's
//     host and viewer sending one message every 100 ms, stepping the count up (bounded: 2000 sessions
//     or 60 s; --quick: 20 s and fewer latency samples).
// Starts its own service (ZUNO_SERVICE_BIN or the built one) with a temporary database.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

#ifndef ZUNO_SERVICE_BIN_DEFAULT
// startService falls back to this when ZUNO_SERVICE_BIN is unset or empty. The build may define
// it.
#define ZUNO_SERVICE_BIN_DEFAULT ""
#endif

namespace {

// A single clock shared by every sender and receiver in this process. A receiver can therefore
// subtract the timestamp a sender embedded in a message. It is started in main before any message
// is sent.
QElapsedTimer clockTimer;
qint64 nowUs() { return clockTimer.nsecsElapsed() / 1000; }

// Runs the event loop in slices of at most 5 ms until done() holds or timeoutMs passes. It reports
// nothing, so callers check their condition again afterwards.
void waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// CPU seconds (user + system) used so far by a process, from /proc.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // Fields after the parenthesised command name; utime and stime are the 14th and 15th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Splitting starts after the last ')', so a command name containing spaces or parentheses
    // cannot shift fields. Part 0 is field 3, which puts utime and stime at indices 11 and 12.
    // Fewer than 13 parts, or an unreadable file, gives 0. Dividing clock ticks by ticks per
    // second gives seconds.
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    // The first three fields of /proc/loadavg, or "unknown" if the file cannot be read.
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("unknown");
}

// The index is round(p*(n-1)) capped at n-1 over a sorted copy. For 3000 samples, p=0.99 picks
// index 2969. Empty input gives 0.
double percentile(std::vector<qint64> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return double(v[i]);
}

// The two sockets of one session. Pairs are held through unique_ptr, so the raw Pair pointers kept
// in addPairs stay valid while the owning vector grows.
struct Pair
{
    std::unique_ptr<QWebSocket> host, viewer;
    qint64 received = 0;
};

// Owns the service process, the temporary directory for its database and the HTTP client. port
// stays 0 until startService finds it in the log.
class Bench
{
public:
    QProcess service;
    QTemporaryDir dir;
    quint16 port = 0;
    QNetworkAccessManager nam;

    bool startService()
    {
        QString bin = qEnvironmentVariable("ZUNO_SERVICE_BIN");
        if (bin.isEmpty())
            bin = QString::fromUtf8(ZUNO_SERVICE_BIN_DEFAULT);
        service.setProcessChannelMode(QProcess::MergedChannels);
        // Listening on port 0 lets the system pick a free port, which is then learned only from
        // the log line matched below. Merged channels make that line visible whether it is written
        // to stdout or stderr.
        service.start(bin, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"),
                            dir.filePath(QStringLiteral("bench.sqlite"))});
        static const QRegularExpression re(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
        QByteArray log;
        QElapsedTimer t;
        t.start();
        // Reads output for up to 15 s. The whole accumulated log is matched again each time, so a
        // line split across two reads still matches. The loop stops early if the process exits.
        while (t.elapsed() < 15000) {
            service.waitForReadyRead(200);
            log += service.readAll();
            const auto m = re.match(QString::fromUtf8(log));
            if (m.hasMatch()) {
                port = m.captured(1).toUShort();
                break;
            }
            if (service.state() != QProcess::Running)
                break;
        }
        // The service logs one line per request; nobody reads them here.
        QObject::connect(&service, &QProcess::readyRead, [this] { service.readAll(); });
        // Success means only that a port number was parsed.
        return port != 0;
    }

    // Blocking POST of compact JSON that waits up to 10 s. An unfinished, failed or non-JSON reply
    // yields an empty object, which createSession turns into empty ids.
    QJsonObject post(const QString &path, const QJsonObject &body)
    {
        QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply *reply = nam.post(req, QJsonDocument(body).toJson(QJsonDocument::Compact));
        waitFor([reply] { return reply->isFinished(); }, 10000);
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }

    struct SessionIds {
        QString hostId;
        QString hostToken; // only the creator may act as host
        QString viewerId;
    };

    // Host id and token from creating a session, viewer id from validating its code and password.
    SessionIds createSession()
    {
        const QJsonObject c = post(QStringLiteral("/api/remote/sessions"), {{QStringLiteral("hostKey"), QStringLiteral("bench")}});
        // The viewer id comes from a second request carrying the creation's code and password, not
        // from the host's sessionId.
        const QJsonObject v = post(QStringLiteral("/api/remote/sessions/validate"),
                                   {{QStringLiteral("code"), c.value(QStringLiteral("code"))},
                                    {QStringLiteral("password"), c.value(QStringLiteral("password"))}});
        return {c.value(QStringLiteral("sessionId")).toString(), c.value(QStringLiteral("hostToken")).toString(),
                v.value(QStringLiteral("sessionId")).toString()};
    }

    // hostToken is appended only when non-empty, so viewer URLs carry just the id and the role.
    QUrl ws(const QString &id, const char *role, const QString &hostToken = {}) const
    {
        QString url = QStringLiteral("ws://127.0.0.1:%1/ws/remote/%2?role=%3").arg(port).arg(id, QLatin1String(role));
        if (!hostToken.isEmpty())
            url += QStringLiteral("&hostToken=") + hostToken;
        return QUrl(url);
    }

    // Opens host and viewer sockets of `pairs` new sessions, a batch at a time.
    bool addPairs(std::vector<std::unique_ptr<Pair>> &all, int count)
    {
        // Session creation is synchronous, but the sockets open asynchronously. Each batch of 100
        // then waits up to 20 s together, so the handshakes overlap. For example, count 250 runs
        // batches of 100, 100 and 50.
        const int batch = 100;
        for (int done = 0; done < count; done += batch) {
            std::vector<Pair *> fresh;
            for (int i = 0; i < std::min(batch, count - done); ++i) {
                auto p = std::make_unique<Pair>();
                const SessionIds ids = createSession();
                // A failed creation aborts with false. Pairs already added stay in `all`.
                if (ids.hostId.isEmpty() || ids.viewerId.isEmpty())
                    return false;
                p->host = std::make_unique<QWebSocket>();
                p->viewer = std::make_unique<QWebSocket>();
                p->host->open(ws(ids.hostId, "host", ids.hostToken));
                p->viewer->open(ws(ids.viewerId, "viewer"));
                // The raw pointer is taken before the unique_ptr moves into `all`. The Pair itself
                // does not move, so the pointer stays valid.
                fresh.push_back(p.get());
                all.push_back(std::move(p));
            }
            waitFor([&] {
                return std::all_of(fresh.begin(), fresh.end(), [](Pair *p) {
                    return p->host->state() == QAbstractSocket::ConnectedState
                        && p->viewer->state() == QAbstractSocket::ConnectedState;
                });
            }, 20000);
            // A socket still unconnected after the wait fails the whole call. A timeout and a
            // refused connection look the same to the caller.
            for (Pair *p : fresh)
                if (p->host->state() != QAbstractSocket::ConnectedState
                    || p->viewer->state() != QAbstractSocket::ConnectedState)
                    return false;
        }
        return true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Line buffering makes each result line appear at once even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // --quick: fewer latency samples and a 20 s budget for the capacity steps.
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const int budgetMs = quick ? 20000 : 60000;
    clockTimer.start();
    // Raises the soft open-file limit to the hard limit. At 2000 sessions this client holds 4000
    // sockets. The raise happens before startService, so the service process inherits the raised
    // limit too. A failure here is ignored.
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }

    Bench bench;
    if (!bench.startService()) {
        std::fprintf(stderr, "bench-signaling: could not start zuno-service (set ZUNO_SERVICE_BIN)\n");
        return 1;
    }
    std::printf("zuno-service on 127.0.0.1:%u\n", bench.port);

    // 1. Latency, one message in flight at a time.
    {
        std::vector<std::unique_ptr<Pair>> pairs;
        if (!bench.addPairs(pairs, 1)) {
            std::fprintf(stderr, "bench-signaling: sockets did not connect\n");
            return 1;
        }
        Pair &p = *pairs.front();
        std::vector<qint64> samples;
        qint64 sentAt = 0;
        bool arrived = false;
        // Every viewer message counts as the arrival of the message in flight. sentAt is set just
        // before each send and only one message is outstanding, so each sample is that message's
        // own latency.
        QObject::connect(p.viewer.get(), &QWebSocket::textMessageReceived, [&](const QString &) {
            samples.push_back(nowUs() - sentAt);
            arrived = true;
        });
        const QString msg = QStringLiteral(R"({"type":"ice","candidate":"candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host","sdpMid":"0","sdpMLineIndex":0,"fromHost":true})");
        // The first 200 round trips are discarded. samples is cleared after message index 199, so
        // exactly `count` samples remain.
        const int warmup = 200, count = quick ? 1000 : 3000;
        for (int i = 0; i < warmup + count; ++i) {
            arrived = false;
            sentAt = nowUs();
            p.host->sendTextMessage(msg);
            // flush writes the frame at once instead of leaving it for the event loop, so sentAt
            // is close to the real send time.
            p.host->flush();
            waitFor([&] { return arrived; }, 2000);
            if (!arrived) {
                std::fprintf(stderr, "bench-signaling: message %d lost\n", i);
                return 1;
            }
            if (i == warmup - 1)
                samples.clear();
        }
        std::printf("relay latency (host -> service -> viewer, %d messages, one in flight):\n", count);
        std::printf("  median %.0f us, p99 %.0f us, max %.0f us\n", percentile(samples, 0.5), percentile(samples, 0.99),
                    percentile(samples, 1.0));
        std::printf("BENCH signaling_relay_us_median=%.0f\nBENCH signaling_relay_us_p99=%.0f\n", percentile(samples, 0.5),
                    percentile(samples, 0.99));
    }

    // 2. Capacity: every host and viewer sends one message per 100 ms; a step holds when all arrive.
    {
        std::vector<std::unique_ptr<Pair>> pairs;
        // Pairs persist across steps, so each step opens only the difference. Going from 250 to
        // 500 adds 250 sessions.
        const int steps[] = {100, 250, 500, 750, 1000, 1250, 1500, 1750, 2000};
        const int sendMs = 2000;
        QElapsedTimer total;
        total.start();
        // held is the last step where every message was delivered. paced advances only while every
        // step so far also kept pace. For example, 100 paced and 250 merely delivered leaves paced
        // at 100 even if 500 paces again.
        int held = 0, paced = 0;
        std::printf("concurrent sessions (host + viewer each send every 100 ms for %d s):\n", sendMs / 1000);
        for (int target : steps) {
            // The budget is checked only before a step starts, so the last step may run past it.
            if (total.elapsed() > budgetMs) {
                std::printf("  stopped: %d s budget used\n", budgetMs / 1000);
                break;
            }
            if (!bench.addPairs(pairs, target - int(pairs.size()))) {
                std::printf("  %5d sessions: could not open all sockets\n", target);
                break;
            }
            qint64 sent = 0, delivered = 0;
            std::vector<qint64> lat;
            // Room for the expected deliveries: two sockets per session and 20 sends each over 2
            // s. That is 40000 entries at 1000 sessions.
            lat.reserve(size_t(target) * 2 * (sendMs / 100));
            // Handlers are connected again on every socket each step, because the previous step's
            // handlers are removed after sending. They capture this step's local counters.
            for (size_t i = 0; i < pairs.size(); ++i) {
                for (QWebSocket *s : {pairs[i]->host.get(), pairs[i]->viewer.get()}) {
                    QObject::connect(s, &QWebSocket::textMessageReceived, [&delivered, &lat](const QString &m) {
                        ++delivered;
                        // {"type":"bench","t":<us>}: read the number without a JSON parse per message.
                        const qsizetype at = m.indexOf(QLatin1String("\"t\":"));
                        if (at >= 0)
                            lat.push_back(nowUs() - QStringView(m).mid(at + 4).chopped(1).toLongLong());
                    });
                }
            }
            // Spread the sends: every 10 ms a tenth of the sessions send, so each sends every 100 ms.
            // A late tick catches up on every slice that fell due, so the offered load
            // stays at one message per socket per 100 ms unless this client cannot keep up.
            int slicesDone = 0;
            QElapsedTimer stepClock;
            QTimer timer;
            timer.setTimerType(Qt::PreciseTimer);
            QObject::connect(&timer, &QTimer::timeout, [&] {
                // Slices due = elapsed/10 + 1, capped at 200 for 2 s. A tick at 47 ms makes 5 due,
                // so any of slices 0..4 not yet sent go out now. All sends of one slice share one
                // timestamp.
                const int due = std::min<int>(int(stepClock.elapsed() / 10) + 1, sendMs / 10);
                for (; slicesDone < due; ++slicesDone) {
                    const QString body = QStringLiteral(R"({"type":"bench","t":%1})").arg(nowUs());
                    // Slice k serves the sessions whose index is congruent to k mod 10. Over ten
                    // consecutive slices, 100 ms, every session sends once from each side.
                    for (size_t i = size_t(slicesDone % 10); i < pairs.size(); i += 10) {
                        pairs[i]->host->sendTextMessage(body);
                        pairs[i]->viewer->sendTextMessage(body);
                        sent += 2;
                    }
                }
            });
            // The CPU readings bracket only the sending period. The delivery wait that follows is
            // not counted.
            const double svcCpuBefore = cpuSeconds(bench.service.processId());
            const double ownCpuBefore = cpuSeconds(QCoreApplication::applicationPid());
            stepClock.start();
            timer.start(10);
            waitFor([&] { return slicesDone >= sendMs / 10; }, sendMs * 3);
            timer.stop();
            const double sendSeconds = double(stepClock.elapsed()) / 1000.0;
            // CPU seconds divided by wall seconds, times 100, gives percent of one core. 1 s of
            // CPU over 2 s reads 50.
            const double svcCpu = (cpuSeconds(bench.service.processId()) - svcCpuBefore) / sendSeconds * 100.0;
            const double ownCpu = (cpuSeconds(QCoreApplication::applicationPid()) - ownCpuBefore) / sendSeconds * 100.0;
            // Up to 3 s more for late messages to arrive before counting.
            waitFor([&] { return delivered >= sent; }, 3000);
            for (auto &p : pairs) {
                // disconnect() with no arguments drops every connection from the socket's signals.
                // That includes the handlers capturing this step's delivered and lat, which go out
                // of scope at the end of the iteration.
                p->host->disconnect();
                p->viewer->disconnect();
            }
            // Delivered: every message arrived, 99 % of them within a second (a candidate
            // that comes later is as good as lost). Kept pace: 99 % within the 100 ms period.
            const double p99ms = percentile(lat, 0.99) / 1000.0;
            // A step holds only if every sent message arrived and the 99th percentile is under one
            // second.
            const bool allDelivered = delivered == sent && p99ms < 1000.0;
            const bool keptPace = allDelivered && p99ms < 100.0;
            // The per-message figure converts percent back to CPU seconds (svcCpu/100 ×
            // sendSeconds), divides by messages sent and scales to microseconds. Zero sent prints
            // 0.
            std::printf("  %5d sessions: %lld/%lld delivered (%.0f msg/s offered), latency median %.1f ms, p99 %.1f ms;"
                        " CPU service %.0f%% (%.0f us per message), client %.0f%%%s\n",
                        target, static_cast<long long>(delivered), static_cast<long long>(sent), double(sent) / sendSeconds,
                        percentile(lat, 0.5) / 1000.0, p99ms, svcCpu,
                        sent ? svcCpu / 100.0 * sendSeconds / double(sent) * 1e6 : 0.0, ownCpu,
                        !allDelivered ? "  <- messages lost or over 1 s late" : (keptPace ? "" : "  <- behind the 100 ms period"));
            if (keptPace && paced == held)
                paced = target;
            // The first step that loses messages or runs over 1 s ends the series; held keeps the
            // previous step.
            if (!allDelivered)
                break;
            held = target;
        }
        std::printf("held with every message delivered: %d sessions (%d sockets); within the 100 ms period: %d sessions\n",
                    held, held * 2, paced);
        std::printf("BENCH signaling_sessions_held=%d\nBENCH signaling_sessions_paced=%d\n", held, paced);
        std::printf("(client and service share this machine's cores; CPU is %% of one core while sending; load average %s)\n",
                    loadAverage().constData());
        // Closes every socket, then runs one event-loop pass so the close handshakes can start
        // before the service is stopped.
        for (auto &p : pairs) {
            p->host->close();
            p->viewer->close();
        }
        QCoreApplication::processEvents();
    }

    // terminate asks the service to exit; the wait is bounded at 5 s.
    bench.service.terminate();
    bench.service.waitForFinished(5000);
    return 0;
}
