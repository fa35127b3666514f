// Shared helpers of the WebRTC benchmarks: a connected pair of peer connections
// in one process (loopback only), waiting with the event loop, figures.
#pragma once

#include "webrtc/PeerConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace bench {

using namespace zuno::webrtc;

// Returns true as soon as cond holds and false once more than ms milliseconds have passed. cond is
// checked before the clock, so a condition that is already true returns true even with ms 0. The
// timer's ticks wake processEvents, so the timeout is noticed within about 10 ms even when nothing
// else arrives. A call with a condition that never holds, such as [] { return false; }, is a sleep
// that keeps the event loop running.
inline bool waitFor(const std::function<bool()> &cond, int ms)
{
    // Sleeps in the event loop until something happens; a 10 ms timer bounds the wait.
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(10);
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline qint64 nowNs()
{
    // Monotonic nanoseconds: only differences between two calls mean anything, and they are
    // unaffected by changes to the wall clock.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // User plus system time of the whole process, all threads included. Seconds and microseconds
    // are summed separately, so 1 s 600000 µs plus 0 s 500000 µs gives 1 + 1.1 = 2.1 s.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline long maxRssMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // ru_maxrss is in KiB on Linux, so this is the peak (not current) resident size in whole MiB,
    // rounded down.
    return u.ru_maxrss / 1024;
}

struct Stats
{
    double median = 0, p99 = 0, min = 0, max = 0, mean = 0;
};

inline Stats stats(std::vector<double> v)
{
    Stats s;
    // An empty sample gives all zeros, and those zeros are what gets printed.
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    // For an even count this is the upper of the two middle values: with 4 values it is index 2.
    s.median = v[v.size() / 2];
    // Index floor(n * 0.99), capped at the last element: 1900 samples give index 1881, 50 samples
    // give 49 (the max), 1 sample gives 0.
    s.p99 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
    s.min = v.front();
    s.max = v.back();
    double sum = 0;
    for (double d : v)
        sum += d;
    s.mean = sum / double(v.size());
    return s;
}

struct Pair
{
    std::unique_ptr<PeerConnection> offerer;
    std::unique_ptr<PeerConnection> answerer;
    // Channels the answerer receives, in arrival order; filled by the dataChannel connection
    // below.
    QList<DataChannel *> incoming;
    QList<TrackEvent> tracks;
    // Set only after the offerer has accepted the answer; callers here wait on connected()
    // instead.
    bool answered = false;
    qint64 offerStartedNs = 0;

    Pair()
    {
        // Both peers get only the loopback address, so every candidate and every packet stays on
        // 127.0.0.1.
        const QVariantMap config{{QStringLiteral("localAddresses"), QStringList{QStringLiteral("127.0.0.1")}}};
        offerer = std::make_unique<PeerConnection>(config);
        answerer = std::make_unique<PeerConnection>(config);
        // Candidates are handed straight to the other peer as they appear. The receiver object is
        // the target peer, so the forwarding connection is dropped when that peer is destroyed.
        QObject::connect(offerer.get(), &PeerConnection::iceCandidate, answerer.get(),
                         [this](const IceCandidate &c) { answerer->addIceCandidate(c); });
        QObject::connect(answerer.get(), &PeerConnection::iceCandidate, offerer.get(),
                         [this](const IceCandidate &c) { offerer->addIceCandidate(c); });
        QObject::connect(answerer.get(), &PeerConnection::dataChannel, answerer.get(),
                         [this](DataChannel *dc) { incoming << dc; });
        QObject::connect(answerer.get(), &PeerConnection::track, answerer.get(),
                         [this](const TrackEvent &e) { tracks << e; });
    }

    void negotiate()
    {
        // Taken before createOffer, so every figure measured from it includes offer creation and
        // the whole exchange.
        offerStartedNs = nowNs();
        // Offer, remote offer, answer, local answer, then remote answer, each started from the
        // previous callback. The error strings are ignored, so a failed step just stops the chain.
        offerer->createOffer([this](const SessionDescription &offer, const QString &) {
            offerer->setLocalDescription(offer);
            answerer->setRemoteDescription(offer, [this](const QString &) {
                answerer->createAnswer([this](const SessionDescription &answer, const QString &) {
                    answerer->setLocalDescription(answer);
                    offerer->setRemoteDescription(answer, [this](const QString &) { answered = true; });
                });
            });
        });
    }

    bool connected() const
    {
        auto up = [](IceConnectionState s) {
            return s == IceConnectionState::Connected || s == IceConnectionState::Completed;
        };
        // Both sides must be up. Either one alone can report Connected while the other is still
        // checking.
        return up(offerer->iceConnectionState()) && up(answerer->iceConnectionState());
    }
};

} // namespace bench
