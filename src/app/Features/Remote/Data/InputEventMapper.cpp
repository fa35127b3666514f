#include "InputEventMapper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace zuno {

namespace {

// QJsonObject sorts its keys; the wire format keeps "type" first, so the text
// is put together field by field.
class JsonText {
public:
    explicit JsonText(QStringView type) { m_text = QStringLiteral("{\"type\":") + string(type.toString()); }

    JsonText &number(QStringView name, double value)
    {
        return field(name, std::isfinite(value)
                               ? QString::number(value, 'g', QLocale::FloatingPointShortest)
                               : QStringLiteral("0"));
    }
    JsonText &integer(QStringView name, qint64 value) { return field(name, QString::number(value)); }
    JsonText &text(QStringView name, const QString &value) { return field(name, string(value)); }
    JsonText &boolean(QStringView name, bool value)
    {
        return field(name, value ? QStringLiteral("true") : QStringLiteral("false"));
    }
    JsonText &optionalInteger(QStringView name, std::optional<qint64> value)
    {
        return field(name, value ? QString::number(*value) : QStringLiteral("null"));
    }

    QString done() const { return m_text + u'}'; }

private:
    static QString string(const QString &value)
    {
        // Let Qt do the escaping: one-element array, brackets cut off.
        const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(json.mid(1, json.size() - 2));
    }

    JsonText &field(QStringView name, const QString &value)
    {
        m_text += u",\"";
        m_text += name;
        m_text += u"\":";
        m_text += value;
        return *this;
    }

    QString m_text;
};

QString keyEvent(QStringView type, const QString &key, std::optional<qint64> keyCode, bool ctrl, bool alt,
                 bool shift)
{
    return JsonText(type)
        .text(u"key", key)
        .optionalInteger(u"keyCode", keyCode)
        .boolean(u"ctrl", ctrl)
        .boolean(u"alt", alt)
        .boolean(u"shift", shift)
        .done();
}

QString buttonEvent(QStringView type, int button, double x, double y)
{
    return JsonText(type).number(u"x", x).number(u"y", y).integer(u"button", button).done();
}

} // namespace

QString InputEventMapper::mouseMove(double x, double y)
{
    return JsonText(u"mouseMove").number(u"x", x).number(u"y", y).done();
}

QString InputEventMapper::mouseMoveRelative(double dx, double dy)
{
    return JsonText(u"mouseMoveRelative").number(u"dx", dx).number(u"dy", dy).done();
}

QString InputEventMapper::scroll(double dx, double dy)
{
    return JsonText(u"scroll").number(u"dx", dx).number(u"dy", dy).done();
}

QString InputEventMapper::mouseDown(int button, double x, double y)
{
    return buttonEvent(u"mouseDown", button, x, y);
}

QString InputEventMapper::mouseUp(int button, double x, double y)
{
    return buttonEvent(u"mouseUp", button, x, y);
}

QString InputEventMapper::keyDown(const QString &key, std::optional<qint64> keyCode, bool ctrl, bool alt, bool shift)
{
    return keyEvent(u"keyDown", key, keyCode, ctrl, alt, shift);
}

QString InputEventMapper::keyUp(const QString &key, std::optional<qint64> keyCode, bool ctrl, bool alt, bool shift)
{
    return keyEvent(u"keyUp", key, keyCode, ctrl, alt, shift);
}

QString InputEventMapper::cursorVisibility(bool visible)
{
    return JsonText(u"cursorVisibility").boolean(u"visible", visible).done();
}

} // namespace zuno
