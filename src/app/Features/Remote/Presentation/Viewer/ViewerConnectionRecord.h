#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zuno {

// One entry of the viewer's connection history. Passwords are never part of it.
struct ViewerConnectionRecord {
    QString code; // seven digits, no blanks
    QString name; // "Cihaz " + code
    QString date; // local time of the last connection, "YYYY-MM-DD HH:MM"
    bool isFavorite = false;

    // "code", "name" and "date" must be texts; "isFavorite" is optional.
    static std::optional<ViewerConnectionRecord> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const ViewerConnectionRecord &o) const = default;
};

} // namespace zuno
