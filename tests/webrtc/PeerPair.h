// Two peer connections in one process, wired to each other the way the host and
// viewer controllers do it through signaling: offer, answer and candidates.
#pragma once

#include "webrtc/PeerConnection.h"

#include <QTest>

#include <memory>

namespace zuno::webrtc::test {

// Limits ICE to the loopback address and replaces any localAddresses already in extra; other keys
// pass through unchanged.
inline QVariantMap loopbackConfig(QVariantMap extra = {})
{
    extra.insert(QStringLiteral("localAddresses"), QStringList{QStringLiteral("127.0.0.1")});
    return extra;
}

struct PeerPair
{
    std::unique_ptr<PeerConnection> offerer;
    std::unique_ptr<PeerConnection> answerer;
    QList<DataChannel *> incoming; // channels announced to the answerer, in order
    QString error;                 // first negotiation error
    // Set when the offerer's setRemoteDescription reports back, on failure too, so a wait on it
    // doesn't depend on success; error then tells whether it worked.
    bool answered = false;

    // The answerer uses answerConfig when it has any entries, otherwise the same config as the
    // offerer.
    explicit PeerPair(const QVariantMap &config = loopbackConfig(), const QVariantMap &answerConfig = {})
        : offerer(std::make_unique<PeerConnection>(config))
        , answerer(std::make_unique<PeerConnection>(answerConfig.isEmpty() ? config : answerConfig))
    {
        // Each side's candidates go straight to the other, as signaling would relay them; failures
        // to add one are kept in error.
        QObject::connect(offerer.get(), &PeerConnection::iceCandidate, answerer.get(),
                         [this](const IceCandidate &c) { answerer->addIceCandidate(c, noteError()); });
        QObject::connect(answerer.get(), &PeerConnection::iceCandidate, offerer.get(),
                         [this](const IceCandidate &c) { offerer->addIceCandidate(c, noteError()); });
        QObject::connect(answerer.get(), &PeerConnection::dataChannel, answerer.get(),
                         [this](DataChannel *dc) { incoming << dc; });
    }

    // Keeps only the first non-empty error, so a later failure doesn't hide the cause.
    DoneCallback noteError()
    {
        return [this](const QString &e) {
            if (!e.isEmpty() && error.isEmpty())
                error = e;
        };
    }

    // Offer -> answer, as the controllers do it (no waiting in between).
    void negotiate()
    {
        // Each step starts inside the callback of the one before it; an error at any step stops
        // the chain, and answered then stays false.
        offerer->createOffer([this](const SessionDescription &offer, const QString &e) {
            if (!e.isEmpty()) {
                error = e;
                return;
            }
            offerer->setLocalDescription(offer, noteError());
            answerer->setRemoteDescription(offer, [this](const QString &e2) {
                if (!e2.isEmpty()) {
                    error = e2;
                    return;
                }
                answerer->createAnswer([this](const SessionDescription &answer, const QString &e3) {
                    if (!e3.isEmpty()) {
                        error = e3;
                        return;
                    }
                    answerer->setLocalDescription(answer, noteError());
                    offerer->setRemoteDescription(answer, [this](const QString &e4) {
                        if (!e4.isEmpty())
                            error = e4;
                        answered = true;
                    });
                });
            });
        });
    }

    static bool isUp(IceConnectionState s)
    {
        return s == IceConnectionState::Connected || s == IceConnectionState::Completed;
    }

    // Both sides must report Connected or Completed; one side alone is not enough.
    bool connected() const { return isUp(offerer->iceConnectionState()) && isUp(answerer->iceConnectionState()); }

    // The first announced channel with that label, or nullptr if none has arrived yet.
    DataChannel *incomingChannel(const QString &label) const
    {
        for (DataChannel *dc : incoming)
            if (dc->label() == label)
                return dc;
        return nullptr;
    }
};

} // namespace zuno::webrtc::test
