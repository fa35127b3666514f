// Data-channel figures over loopback: connection set-up, small-message round
// trip, and an 80 MiB file sent as 14,336-byte chunks in Base64 JSON frames with
// each send awaited (the layer's buffered-amount flow control).
// Run: scripts/testenv --netns -- <build>/bench/webrtc/bench-webrtc-datachannel
#include "BenchSupport.h"

#include "webrtc/GstSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

using namespace bench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Line-buffered stdout, so each figure appears as soon as it is printed, even when the output
    // is piped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // With --cold there is no prewarm and no pause, so the first offer carries the process's
    // start-up cost.
    const bool cold = app.arguments().contains(QStringLiteral("--cold"));
    if (!cold) {
        PeerConnection::prewarm(); // what the app does when the remote screen opens
        QThread::sleep(2);
    }

    // Offer creation alone (includes the DTLS certificate of the first connection).
    {
        // Five throwaway connections, each destroyed at the end of its iteration.
        std::vector<double> offers;
        for (int i = 0; i < 5; ++i) {
            PeerConnection pc({{QStringLiteral("localAddresses"), QStringList{QStringLiteral("127.0.0.1")}}});
            pc.createDataChannel(QStringLiteral("x"));
            bool done = false;
            const qint64 t0 = nowNs();
            qint64 t1 = 0;
            pc.createOffer([&](const SessionDescription &, const QString &) {
                t1 = nowNs();
                done = true;
            });
            waitFor([&] { return done; }, 10000);
            offers.push_back(double(t1 - t0) / 1e6);
        }
        const Stats s = stats(offers);
        // stats takes its vector by value, so offers keeps its insertion order and front() is
        // still the first connection's time.
        std::printf("create-offer (%s): first %.1f ms, median %.1f ms, max %.1f ms (5 connections)\n",
                    cold ? "cold process" : "after prewarm", offers.front(), s.median, s.max);
    }

    Pair pair;
    // Both channels exist before negotiate(), so they are part of the offer. The answerer
    // announces them through pair.incoming.
    DataChannel *reliable = pair.offerer->createDataChannel(QStringLiteral("inputReliable"));
    DataChannel *files = pair.offerer->createDataChannel(QStringLiteral("files"));
    pair.negotiate();
    if (!waitFor([&] { return pair.connected(); }, 20000)) {
        std::printf("connection failed\n");
        return 1;
    }
    // From the start of the offer to ICE being up on both sides.
    const double connectMs = double(nowNs() - pair.offerStartedNs) / 1e6;
    // Needs both channels on the answerer and the offerer's files channel open. The result is not
    // checked.
    waitFor([&] { return pair.incoming.size() == 2 && files->readyState() == DataChannel::ReadyState::Open; }, 20000);
    const double openMs = double(nowNs() - pair.offerStartedNs) / 1e6;
    std::printf("offer to ICE connected: %.0f ms; to channels open: %.0f ms\n", connectMs, openMs);

    DataChannel *echo = nullptr, *sink = nullptr;
    // The label decides the role: inputReliable becomes the echo, any other label the sink.
    for (DataChannel *dc : pair.incoming)
        (dc->label() == u"inputReliable" ? echo : sink) = dc;

    // Round trip of small messages: ping, the peer echoes, one at a time.
    {
        // The answerer's side sends each message back on the same channel, and the offerer's
        // handler flags its arrival. At most one message is in flight at a time.
        QObject::connect(echo, &DataChannel::messageReceived, echo, [echo](const QString &m) { echo->send(m); });
        std::vector<double> rtts;
        qint64 sentAt = 0;
        bool back = false;
        QObject::connect(reliable, &DataChannel::messageReceived, reliable, [&](const QString &) { back = true; });
        const QString ping = QStringLiteral("{\"type\":\"mouseDown\",\"x\":0.5,\"y\":0.5,\"button\":0}");
        // 2000 pings minus the first 100 leaves the 1900 samples the output names.
        for (int i = 0; i < 2000; ++i) {
            back = false;
            sentAt = nowNs();
            reliable->send(ping);
            // An echo that never arrives is recorded as roughly the 5 s timeout.
            waitFor([&] { return back; }, 5000);
            if (i >= 100) // warm-up
                rtts.push_back(double(nowNs() - sentAt) / 1e6);
        }
        const Stats s = stats(rtts);
        std::printf("round trip, 1900 small messages: median %.3f ms, p99 %.3f ms, min %.3f ms, max %.3f ms\n",
                    s.median, s.p99, s.min, s.max);
        // Machine-readable key=value lines, next to the readable one.
        std::printf("BENCH datachannel_rtt_ms_median=%.3f\nBENCH datachannel_rtt_ms_p99=%.3f\n", s.median, s.p99);
    }

    // File transfer: 80 MiB, chunks made on the fly (the file is never held twice).
    {
        // 83,886,080 bytes split into 5851 full chunks of 14,336 bytes and one of 6,144, so index
        // ends at 5852.
        constexpr qint64 kSize = 80LL * 1024 * 1024;
        constexpr qint64 kChunk = 14336;
        qint64 received = 0;
        QObject::connect(sink, &DataChannel::messageReceived, sink, [&](const QString &m) {
            const QJsonObject o = QJsonDocument::fromJson(m.toUtf8()).object();
            if (o.value(QStringLiteral("type")).toString() == u"fileChunk")
                received += QByteArray::fromBase64(o.value(QStringLiteral("data")).toString().toLatin1()).size();
        });
        QByteArray chunk(kChunk, '\0');
        QRandomGenerator rng(42);
        qint64 sent = 0;
        int index = 0;
        bool failed = false;
        quint64 peakBuffered = 0;
        const double cpu0 = cpuSeconds();
        const qint64 t0 = nowNs();
        std::function<void()> next = [&] {
            if (sent >= kSize || failed)
                return;
            // Both 14,336 and 6,144 are multiples of 4, so n / 4 words fill exactly n bytes of the
            // reused buffer.
            const qint64 n = qMin(kChunk, kSize - sent);
            // The fixed seed makes the data identical on every run.
            rng.fillRange(reinterpret_cast<quint32 *>(chunk.data()), int(n / 4));
            const QJsonObject frame{{QStringLiteral("type"), QStringLiteral("fileChunk")},
                                    {QStringLiteral("id"), QStringLiteral("bench")},
                                    {QStringLiteral("index"), index++},
                                    {QStringLiteral("data"), QString::fromLatin1(chunk.left(n).toBase64())}};
            sent += n;
            // The completion callback starts the next chunk, so only one send is outstanding at a
            // time. The chain ends once everything is sent or a send reports an error.
            files->send(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)),
                        [&](const QString &e) {
                            if (!e.isEmpty())
                                failed = true;
                            // Sampled at each completion, so the peak is the largest amount seen
                            // at those moments.
                            peakBuffered = qMax(peakBuffered, files->bufferedAmount());
                            next();
                        });
        };
        next();
        // Stops on full receipt, on a failed send, or after 300 s.
        waitFor([&] { return received >= kSize || failed; }, 300000);
        const double secs = double(nowNs() - t0) / 1e9;
        std::printf("file 80 MiB in %d Base64 frames: %.2f s, %.1f MiB/s (payload), peak buffered %.2f MiB, "
                    "CPU %.1f s, max RSS %ld MiB%s\n",
                    index, secs, double(received) / 1048576.0 / secs, double(peakBuffered) / 1048576.0,
                    cpuSeconds() - cpu0, maxRssMiB(), failed ? " (send failed)" : "");
        // A failed transfer reports 0 rather than a partial rate.
        std::printf("BENCH file_mib_s=%.1f\n", failed ? 0.0 : double(received) / 1048576.0 / secs);
    }
    // Both connections are released before waitForDisposals() runs, which comes last before main
    // returns.
    pair.offerer.reset();
    pair.answerer.reset();
    zuno::webrtc::detail::waitForDisposals();
    return 0;
}
