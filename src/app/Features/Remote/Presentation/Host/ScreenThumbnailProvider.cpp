/*
 * For each picker key, keeps a set of signal connections and a guarded picker pointer on the UI
 * thread, plus a mutex-guarded copy of the visible thumbnails. attach() registers a picker and
 * takes the first snapshot, and the picker's sources, source type and thumbnail signals retake it.
 * Destruction of the picker, or detach(), clears all three. requestImage() parses the URL path and
 * reads the live picker on the provider's own thread, or the snapshot on any other thread.
 */
#include "ScreenThumbnailProvider.h"

#include "DesktopScreenSelectDialogState.h"

#include <QMutexLocker>
#include <QQmlEngine>
#include <QThread>
#include <QUrl>

namespace zuno {

const QString ScreenThumbnailProvider::kProviderId = QStringLiteral("zunoscreens");

ScreenThumbnailProvider::ScreenThumbnailProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

ScreenThumbnailProvider::~ScreenThumbnailProvider()
{
    // Disconnected here, inside the provider's own destructor, so no picker signal reaches it
    // while its base classes are torn down.
    for (const auto &list : std::as_const(m_connections))
        for (const auto &c : list)
            QObject::disconnect(c);
}

ScreenThumbnailProvider *ScreenThumbnailProvider::install(QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    // Reusing the engine's existing provider lets several feeds in one window share the key
    // counter and snapshots.
    if (auto *existing = dynamic_cast<ScreenThumbnailProvider *>(engine->imageProvider(kProviderId)))
        return existing;
    auto *provider = new ScreenThumbnailProvider;
    engine->addImageProvider(kProviderId, provider); // the engine owns it
    return provider;
}

QString ScreenThumbnailProvider::attach(DesktopScreenSelectDialogState *picker)
{
    if (!picker)
        return {};
    // Keys come from a counter that starts at 1 and only grows, so a stale URL cannot reach a
    // later picker.
    const QString key = QString::number(++m_nextKey);
    // The guard lets refresh skip the snapshot if the picker has already been destroyed.
    QPointer<DesktopScreenSelectDialogState> guard(picker);
    auto refresh = [this, key, guard]() {
        if (guard)
            snapshot(key, guard);
    };
    QList<QMetaObject::Connection> list;
    list << connect(picker, &DesktopScreenSelectDialogState::sourcesChanged, this, refresh);
    list << connect(picker, &DesktopScreenSelectDialogState::sourceTypeChanged, this, refresh);
    list << connect(picker, &DesktopScreenSelectDialogState::thumbnailChanged, this, refresh);
    // Destruction detaches by key, removing the connections, the pointer and the snapshot.
    list << connect(picker, &QObject::destroyed, this, [this, key]() { detach(key); });
    m_connections.insert(key, list);
    m_pickers.insert(key, guard);
    // The first snapshot is taken at once, so loader threads can serve the tiles before any change
    // signal.
    snapshot(key, picker);
    return key;
}

void ScreenThumbnailProvider::detach(const QString &key)
{
    // take() removes the entry, so detaching an unknown or already detached key only clears what
    // is there.
    for (const auto &c : m_connections.take(key))
        disconnect(c);
    m_pickers.remove(key);
    QMutexLocker lock(&m_mutex);
    m_images.remove(key);
}

void ScreenThumbnailProvider::snapshot(const QString &key, DesktopScreenSelectDialogState *picker)
{
    // The set is built outside the lock and stored under it, so a loader thread sees either the
    // old or the new set for the key. Sources without a thumbnail are left out and later give a
    // null image.
    QHash<QString, QImage> images;
    for (const auto &source : picker->visibleSources())
        if (!source.thumbnail.isNull())
            images.insert(source.id, source.thumbnail);
    QMutexLocker lock(&m_mutex);
    m_images.insert(key, std::move(images));
}

QImage ScreenThumbnailProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    QString path = id;
    // The query only changes the URL and is dropped before the lookup.
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    if (query >= 0)
        path.truncate(query);
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    QImage image;
    // slash > 0 requires a non-empty key; an id without a slash, or starting with one, gives a
    // null image.
    if (slash > 0) {
        const QString key = path.left(slash);
        const QString sourceId = QUrl::fromPercentEncoding(path.mid(slash + 1).toUtf8());
        // The thread check decides which store is read: m_pickers and the picker are touched only
        // on the provider's thread, and m_images is read under the mutex from any other thread.
        if (QThread::currentThread() == thread()) {
            if (const QPointer<DesktopScreenSelectDialogState> picker = m_pickers.value(key))
                image = picker->thumbnail(sourceId);
        } else {
            QMutexLocker lock(&m_mutex);
            image = m_images.value(key).value(sourceId);
        }
    }
    // An invalid or empty requestedSize keeps the original size. For example, a 1920x1080
    // thumbnail with requestedSize 320x320 becomes 320x180.
    if (!image.isNull() && requestedSize.isValid() && !requestedSize.isEmpty())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // size reports the returned image's size, 0x0 for a null image.
    if (size)
        *size = image.size();
    return image;
}

} // namespace zuno
