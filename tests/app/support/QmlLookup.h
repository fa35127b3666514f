#pragma once

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QVariant>

namespace zuno::test {

// Looks through QObject children and visual children (Repeater delegates are only the latter).
inline QObject *findByName(QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    if (QObject *o = root->findChild<QObject *>(name))
        return o;
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        for (QQuickItem *child : item->childItems()) {
            if (QObject *o = findByName(child, name))
                return o;
        }
    }
    return nullptr;
}

// Reads a property of a named object, failing cleanly when the object is missing.
inline QVariant prop(QObject *root, const QString &name, const char *property)
{
    QObject *o = findByName(root, name);
    if (!o)
        return QStringLiteral("<missing %1>").arg(name);
    return o->property(property);
}

} // namespace zuno::test
