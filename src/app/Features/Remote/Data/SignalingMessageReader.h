#pragma once

#include "SignalingIceCandidate.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zuno {

// How host and viewer read the fields of signaling messages. Both sides use
// these rules, so they live in one place; a receiver never reads a field of a
// signaling message by hand.
class SignalingMessageReader {
public:
    // "type" as text; empty when absent or not a text.
    static QString type(const QJsonObject &message);

    // A text field: its text, or none when absent, null or not a text.
    static std::optional<QString> text(const QJsonObject &message, const QString &key);
    // A text field with the receiver's default for a missing, non-text or blank value
    // ("by" defaults to the other side, "reason" to the receiver's fallback text).
    static QString textOr(const QJsonObject &message, const QString &key, const QString &fallback);

    // "approved": only the JSON value true approves.
    static bool isApproved(const QJsonObject &message);
    // "silentReconnect": the JSON value true or the text "true".
    static bool isSilentReconnect(const QJsonObject &message);

    // "fromHost" of an "ice" message, as the host reads it: dropped when it is
    // true or "true" (the host's own candidate coming back).
    static bool hostAcceptsIce(const QJsonObject &message);
    // ... as the viewer reads it: dropped when it is a Boolean other than true or
    // a text other than "true". Absent, null or a number pass on both sides.
    static bool viewerAcceptsIce(const QJsonObject &message);

    // The candidate of an "ice" message (see SignalingIceCandidate::fromJson):
    // none for a missing or empty "candidate" or a malformed "sdpMLineIndex".
    // Does not look at "fromHost".
    static std::optional<SignalingIceCandidate> iceCandidate(const QJsonObject &message);

    // "sdp" of "offer" / "answer", or the "offer" of a "snapshot": a non-empty
    // text, else none (not applied).
    static std::optional<QString> sdp(const QJsonObject &message);
    static std::optional<QString> snapshotOffer(const QJsonObject &message);

    // The candidates of a "snapshot"'s "hostIce" list (missing or not a list:
    // none), in order. Elements that are not objects are skipped; an element
    // whose "candidate" is not a text ends the list there; an element that is
    // otherwise malformed (empty candidate, bad "sdpMLineIndex") is skipped.
    static QList<SignalingIceCandidate> snapshotCandidates(const QJsonObject &message);

    // "resumeToken": the proof of an earlier approval that a viewer sends back
    // with a silent "connect-request"; none when absent, not a text or empty.
    static std::optional<QString> resumeToken(const QJsonObject &message);
};

} // namespace zuno
