#pragma once

// A posting backend that writes what it would post into a list of lines
// ("move 720,450", "key 36 down flags=0x40000"), for tests of the injector's
// rules and of its callers.
#include "runner/injector/InjectorBackend.h"

#include <QPointF>
#include <QString>
#include <QStringList>

namespace zuno::runner {

class RecordingBackend : public InjectorBackend {
public:
    QStringList *log;
    QRectF screen;
    bool fail = false;

    RecordingBackend(QStringList *log, QRectF screen) : log(log), screen(screen) {}

    static QString pos(QPointF p) { return QStringLiteral("%1,%2").arg(p.x()).arg(p.y()); }

    QRectF mainScreenRect() override { return screen; }
    bool moveTo(QPointF p) override { return record(QStringLiteral("move ") + pos(p)); }
    bool button(QPointF p, MouseButton b, bool down) override
    {
        return record(QStringLiteral("%1 %2 %3")
                          .arg(b == MouseButton::Right ? u"right" : u"left", down ? u"down" : u"up", pos(p)));
    }
    bool scroll(qint32 v, qint32 h) override { return record(QStringLiteral("scroll %1 %2").arg(v).arg(h)); }
    bool key(int code, bool down, const KeyModifiers &m) override
    {
        QString line = QStringLiteral("key %1 %2").arg(code).arg(down ? u"down" : u"up");
        if (m.any())
            line += QStringLiteral(" flags=0x%1").arg(m.flags(), 0, 16);
        return record(line);
    }
    bool isTrusted() override { return !fail; }
    bool requestTrust() override { return !fail; }
    bool setCursorVisible(bool visible) override
    {
        return record(visible ? QStringLiteral("cursor shown") : QStringLiteral("cursor hidden"));
    }
    bool releaseAll() override { return record(QStringLiteral("release all")); }

private:
    bool record(const QString &line)
    {
        if (fail)
            return false;
        log->append(line);
        return true;
    }
};

} // namespace zuno::runner
