#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zuno {

// A viewer session handed between windows: the workspace entry id, the host code
// and the password. Travels only in window arguments and over the window bridge.
struct ViewerDetachedSession {
    QString id;
    QString code;
    QString password;
    // Proof of the host's earlier approval, for a silent continuation; optional.
    QString resumeToken;

    static std::optional<ViewerDetachedSession> fromDynamic(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const ViewerDetachedSession &o) const = default;
};

} // namespace zuno

Q_DECLARE_METATYPE(zuno::ViewerDetachedSession)
