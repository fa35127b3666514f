/*
 * Builds an InputEvent from a JSON object. A local FieldReader reads each field as its expected
 * type, giving a default for an absent key and remembering only the first type mismatch. fromJson
 * reads the fields shared by all events, then those of the event's type. Reading goes on after a
 * failure; at the end any recorded failure rejects the whole event with that first message.
 */
#include "InputEvent.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zuno {

namespace {

// Holds a reference to the JSON object, so it must not outlive it; it is only used within
// fromJson.
class FieldReader {
public:
    explicit FieldReader(const QJsonObject &json) : m_json(json) {}

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    // An absent key gives 0.0 without error, but a JSON null is a defined non-number and fails.
    double number(const QString &name)
    {
        const QJsonValue v = m_json.value(name);
        if (v.isUndefined())
            return 0.0;
        if (!v.isDouble()) {
            fail(name, u"is not a number");
            return 0.0;
        }
        return v.toDouble();
    }

    // A number turned into an integer, truncated toward zero.
    int integer(const QString &name)
    {
        const double d = number(name);
        // NaN and infinities give 0, as does a failed read, since that returns 0.0.
        if (!std::isfinite(d))
            return 0;
        // Clamping before the cast avoids converting an out-of-range double to int: 3.9 gives 3,
        // -3.9 gives -3, 1e12 gives INT_MAX.
        return int(std::clamp(std::trunc(d), double(std::numeric_limits<int>::min()),
                              double(std::numeric_limits<int>::max())));
    }

    // An integer or null; absent counts as null.
    std::optional<qint64> optionalInteger(const QString &name)
    {
        const QJsonValue v = m_json.value(name);
        // Both absent and null mean "no code" without error.
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        const double d = v.toDouble();
        // Beyond 2^53 a JSON number is no exact integer any more.
        if (!v.isDouble() || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0) {
            fail(name, u"is not an integer");
            return std::nullopt;
        }
        return qint64(d);
    }

    QString text(const QString &name)
    {
        const QJsonValue v = m_json.value(name);
        if (v.isUndefined())
            return {};
        if (!v.isString()) {
            fail(name, u"is not a text");
            return {};
        }
        return v.toString();
    }

    // The fallback is per field: keys default to false, visibility to true.
    bool boolean(const QString &name, bool fallback)
    {
        const QJsonValue v = m_json.value(name);
        if (v.isUndefined())
            return fallback;
        if (!v.isBool()) {
            fail(name, u"is not a Boolean");
            return fallback;
        }
        return v.toBool();
    }

private:
    void fail(const QString &name, QStringView what)
    {
        // Only the first failure is kept, so the message names the earliest bad field in read
        // order.
        if (m_error.isEmpty())
            m_error = QStringLiteral("field \"%1\" %2").arg(name, what);
    }

    const QJsonObject &m_json;
    QString m_error;
};

} // namespace

std::optional<InputEvent> InputEvent::fromJson(const QJsonObject &json, QString *error)
{
    FieldReader r(json);
    InputEvent e;
    // An absent or non-text type leaves it empty, so no type-specific fields are read; a non-text
    // type still records a failure.
    e.type = r.text(QStringLiteral("type"));
    e.x = r.number(QStringLiteral("x"));
    e.y = r.number(QStringLiteral("y"));
    // Position and button are read for every type, so a wrongly typed one rejects even a key
    // event.
    e.button = r.integer(QStringLiteral("button"));

    if (e.type == u"scroll") {
        e.dx = r.number(QStringLiteral("dx"));
        e.dy = r.number(QStringLiteral("dy"));
    } else if (e.type == u"keyDown" || e.type == u"keyUp") {
        e.key = r.text(QStringLiteral("key"));
        e.keyCode = r.optionalInteger(QStringLiteral("keyCode"));
        // A key release passes no modifiers on, so it does not read them.
        if (e.type == u"keyDown") {
            e.ctrl = r.boolean(QStringLiteral("ctrl"), false);
            e.alt = r.boolean(QStringLiteral("alt"), false);
            e.shift = r.boolean(QStringLiteral("shift"), false);
        }
    } else if (e.type == u"cursorVisibility") {
        e.visible = r.boolean(QStringLiteral("visible"), true);
    }

    // `error` is optional; the event is dropped whether or not the caller asked for the message.
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return std::nullopt;
    }
    return e;
}

} // namespace zuno
