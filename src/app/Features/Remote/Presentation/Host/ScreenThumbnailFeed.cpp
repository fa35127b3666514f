/*
 * Registers ScreenThumbnailFeed for QML at application startup and ties one picker to the image
 * provider of the feed's QML engine. The picker and the engine can arrive in either order.
 * reattach() runs after both setPicker() and componentComplete() but does nothing until the
 * component is complete, so the provider key always belongs to the current picker.
 */
#include "ScreenThumbnailFeed.h"

#include "DesktopScreenSelectDialogState.h"
#include "ScreenThumbnailProvider.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QUrl>

namespace {

void registerHostQmlTypes()
{
    qmlRegisterType<zuno::ScreenThumbnailFeed>("Zuno.Host", 1, 0, "ScreenThumbnailFeed");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerHostQmlTypes)

namespace zuno {

ScreenThumbnailFeed::ScreenThumbnailFeed(QObject *parent) : QObject(parent) {}

ScreenThumbnailFeed::~ScreenThumbnailFeed()
{
    // Drops this feed's snapshot and connections in the provider; the QPointer check skips this
    // when the provider is already gone.
    if (m_provider && !m_key.isEmpty())
        m_provider->detach(m_key);
}

QObject *ScreenThumbnailFeed::picker() const
{
    return m_picker;
}

void ScreenThumbnailFeed::setPicker(QObject *picker)
{
    // Anything that is not a DesktopScreenSelectDialogState becomes null, which detaches the feed.
    auto *state = qobject_cast<DesktopScreenSelectDialogState *>(picker);
    if (state == m_picker)
        return;
    m_picker = state;
    emit pickerChanged();
    reattach();
}

void ScreenThumbnailFeed::componentComplete()
{
    m_complete = true;
    // The engine is known only now; the provider goes into it on first use.
    m_provider = ScreenThumbnailProvider::install(qmlEngine(this));
    reattach();
}

void ScreenThumbnailFeed::reattach()
{
    if (!m_complete)
        return;
    if (m_provider && !m_key.isEmpty())
        m_provider->detach(m_key);
    // Each attach returns a fresh key, so a picker change alters every URL and QML reloads the
    // tiles. keyChanged is emitted even when the key stays empty.
    m_key = m_provider && m_picker ? m_provider->attach(m_picker) : QString();
    emit keyChanged();
}

QString ScreenThumbnailFeed::url(const QString &sourceId, int revision) const
{
    if (m_key.isEmpty())
        return {};
    return QStringLiteral("image://%1/%2/%3?r=%4")
        .arg(ScreenThumbnailProvider::kProviderId, m_key,
             QString::fromUtf8(QUrl::toPercentEncoding(sourceId)), QString::number(revision));
}

} // namespace zuno
