#pragma once

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QVariant>

namespace zuno::test {

// Looks through QObject children and visual children (Repeater delegates are
// only the latter), also inside non-visual children such as popups.
inline QObject *findByName(QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    if (QObject *o = root->findChild<QObject *>(name))
        return o;
    const auto visit = [&name](QObject *o) -> QObject * {
        if (auto *item = qobject_cast<QQuickItem *>(o)) {
            for (QQuickItem *child : item->childItems()) {
                if (QObject *found = findByName(child, name))
                    return found;
            }
        }
        return nullptr;
    };
    if (QObject *found = visit(root))
        return found;
    for (QObject *child : root->children()) {
        if (QObject *found = visit(child))
            return found;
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
