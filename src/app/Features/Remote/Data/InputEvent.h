#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zuno {

// One input event as the host reads it from the viewer. Only the fields of
// its type are read; absent fields keep the defaults below.
struct InputEvent {
    QString type; // empty when the message has none
    double x = 0.0;
    double y = 0.0;
    int button = 0;
    double dx = 0.0;
    double dy = 0.0;
    QString key;
    std::optional<qint64> keyCode;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool visible = true;

    // Reads an event. "x", "y" and "button" are read for every type, the other
    // fields for the types that carry them. A field present with another JSON
    // type is an error: the result is empty and `error` names the field (never
    // its value, which may be a typed character).
    static std::optional<InputEvent> fromJson(const QJsonObject &json, QString *error = nullptr);
};

} // namespace zuno
