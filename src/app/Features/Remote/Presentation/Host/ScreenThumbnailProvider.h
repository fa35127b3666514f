#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QQuickImageProvider>

class QQmlEngine;

namespace zuno {

class DesktopScreenSelectDialogState;

// Serves the screen picker's thumbnails to QML images as
// "image://zunoscreens/<picker key>/<source id>" (a "?r=<revision>" suffix only
// defeats caching when a thumbnail changes). One per window engine.
//
// Requests on the UI thread read the picker itself (so a tile made in the same
// turn as a new thumbnail already gets it). For requests from an image loader
// thread the thumbnails are copied on the UI thread whenever they change; such
// requests only read that locked snapshot and never touch the picker.
class ScreenThumbnailProvider : public QQuickImageProvider {
public:
    static const QString kProviderId; // "zunoscreens"

    ScreenThumbnailProvider();
    ~ScreenThumbnailProvider() override;

    // The provider of `engine`, installed there on first use.
    static ScreenThumbnailProvider *install(QQmlEngine *engine);

    // Follows `picker`'s thumbnails until it goes away; returns the key of its URLs.
    // UI thread.
    QString attach(DesktopScreenSelectDialogState *picker);
    void detach(const QString &key);

    // "<key>/<source id>[?...]"; the thumbnail scaled into `requestedSize` (aspect
    // kept) when one is given; a null image when unknown.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    void snapshot(const QString &key, DesktopScreenSelectDialogState *picker);

    // UI-thread side: which picker feeds which key.
    QHash<QString, QList<QMetaObject::Connection>> m_connections;
    QHash<QString, QPointer<DesktopScreenSelectDialogState>> m_pickers;
    quint64 m_nextKey = 0;

    QMutex m_mutex; // guards m_images
    QHash<QString, QHash<QString, QImage>> m_images; // key -> source id -> thumbnail
};

} // namespace zuno
