#pragma once

// Finding and clicking QML items of a real window (Repeater delegates included).

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace zuno::test {

inline QQuickItem *findItem(QQuickItem *root, const QString &objectName)
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    return nullptr;
}

inline QList<QQuickItem *> findItems(QQuickItem *root, const QString &objectName)
{
    QList<QQuickItem *> out;
    if (!root)
        return out;
    if (root->objectName() == objectName)
        out << root;
    for (QQuickItem *child : root->childItems())
        out << findItems(child, objectName);
    return out;
}

// Visible on screen: the item and all its ancestors.
inline bool shown(const QQuickItem *item)
{
    return item && item->isVisible() && item->opacity() > 0;
}

inline void clickItem(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), button, Qt::NoModifier, centre.toPoint());
}

} // namespace zuno::test
