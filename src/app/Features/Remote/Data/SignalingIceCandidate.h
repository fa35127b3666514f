#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zuno {

// One ICE candidate as it travels on the signaling channel ("ice" messages and
// the "hostIce" list of a "snapshot"). Shared by host and viewer.
class SignalingIceCandidate {
public:
    SignalingIceCandidate(QString candidate, std::optional<QString> sdpMid, std::optional<int> sdpMLineIndex);

    // Reads "candidate", "sdpMid" and "sdpMLineIndex" of `object`. None when
    // "candidate" is not a non-empty text or "sdpMLineIndex" is present but is
    // neither null nor a whole number in 0..65535. An "sdpMid" that is not a
    // text reads as absent.
    static std::optional<SignalingIceCandidate> fromJson(const QJsonObject &object);

    const QString &candidate() const { return m_candidate; }
    const std::optional<QString> &sdpMid() const { return m_sdpMid; }
    const std::optional<int> &sdpMLineIndex() const { return m_sdpMLineIndex; }

    // De-duplication key: candidate|sdpMid|sdpMLineIndex, "null" for an absent value.
    QString key() const;

    // {"candidate", "sdpMid", "sdpMLineIndex"}, absent values as null.
    QJsonObject toJson() const;
    // The "ice" message a side sends for one of its own candidates.
    QJsonObject toIceMessage(bool fromHost) const;

    bool operator==(const SignalingIceCandidate &other) const = default;

private:
    QString m_candidate;
    std::optional<QString> m_sdpMid;
    std::optional<int> m_sdpMLineIndex;
};

} // namespace zuno
