/*
 * Holds the state of a dialog where the host picks a screen or window to share. start() subscribes
 * to the capturer's add, thumbnail and remove signals and loads the current tab's sources. After a
 * load succeeds, a timer asks the capturer for updates, which arrive through those signals and
 * patch m_sources in place. The view reads sourcesModel and thumbnail, picks with selectSource,
 * and ends with share or cancel. close, or the destructor when close never ran, calls `done` at
 * most once, with the chosen source or none.
 */
#include "DesktopScreenSelectDialogState.h"

#include <QVariantMap>

namespace zuno {

DesktopScreenSelectDialogState::DesktopScreenSelectDialogState(webrtc::DesktopCapturer *capturer, Done done,
                                                               QObject *parent)
    : QObject(parent)
    , m_capturer(capturer)
    , m_done(std::move(done))
{
    // The timer runs only between a successful load and the next tab switch or close.
    m_refreshTimer.setInterval(kRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this]() {
        // Only asks for updates of the current tab; the results arrive through the subscribed
        // signals, not here.
        if (m_capturer)
            m_capturer->updateSources({m_sourceType});
    });
}

DesktopScreenSelectDialogState::~DesktopScreenSelectDialogState()
{
    // A dialog that disappears without an answer counts as cancelled.
    if (!m_finished) {
        // Marked finished first, so any late callback that checks m_finished does nothing.
        m_finished = true;
        m_refreshTimer.stop();
        for (const auto &c : std::as_const(m_subscriptions))
            disconnect(c);
        if (m_done)
            std::exchange(m_done, {})(std::nullopt);
    }
}

void DesktopScreenSelectDialogState::start()
{
    // Existing subscriptions mean start already ran, and connecting again would handle every
    // signal twice.
    if (!m_capturer || m_finished || !m_subscriptions.isEmpty())
        return;
    m_subscriptions << connect(m_capturer, &webrtc::DesktopCapturer::sourceAdded, this,
                               [this](const webrtc::DesktopCaptureSource &s) { putSource(s); });
    m_subscriptions << connect(m_capturer, &webrtc::DesktopCapturer::thumbnailChanged, this,
                               [this](const webrtc::DesktopCaptureSource &s) {
                                   putSource(s);
                                   // putSource has already bumped this id's revision if the image
                                   // changed, so the view can reload just this thumbnail.
                                   emit thumbnailChanged(s.id);
                               });
    m_subscriptions << connect(m_capturer, &webrtc::DesktopCapturer::sourceRemoved, this,
                               [this](const webrtc::DesktopCaptureSource &s) { removeSource(s); });
    loadSources();
}

void DesktopScreenSelectDialogState::loadSources()
{
    if (!m_capturer || m_finished)
        return;
    m_loading = true;
    emit loadingChanged();
    if (!m_error.isEmpty()) {
        m_error.clear();
        emit errorChanged();
    }
    // Each request takes a new generation number. The callback drops its answer unless that number
    // is still the latest.
    const quint64 generation = ++m_loadGeneration;
    // Lets the callback see that the state was destroyed before the capturer answered.
    QPointer<DesktopScreenSelectDialogState> self(this);
    m_capturer->getSources({m_sourceType}, [self, generation](const QList<webrtc::DesktopCaptureSource> &sources,
                                                              const QString &error) {
        // Only the answer of the latest request counts (a tab switch starts a new one).
        if (!self || self->m_finished || generation != self->m_loadGeneration)
            return;
        self->m_loading = false;
        if (!error.isEmpty()) {
            self->m_error = error;
            emit self->errorChanged();
            emit self->loadingChanged();
            return;
        }
        // A successful answer replaces the whole list and clears the selection, since the chosen
        // source may be gone.
        self->m_sources.clear();
        for (const auto &s : sources)
            self->putSource(s);
        self->setSelected(std::nullopt);
        emit self->loadingChanged();
        emit self->sourcesChanged();
        self->m_refreshTimer.start();
    });
}

void DesktopScreenSelectDialogState::putSource(const webrtc::DesktopCaptureSource &source)
{
    for (auto &known : m_sources) {
        if (known.id == source.id) {
            // The revision changes only when the image data differs. An identical thumbnail keeps
            // the model's thumbnailRevision as it was.
            if (known.thumbnail.cacheKey() != source.thumbnail.cacheKey())
                ++m_thumbnailRevisions[source.id];
            known = source;
            emit sourcesChanged();
            return;
        }
    }
    // An unknown id is appended whatever its type; visibleSources filters by tab.
    m_sources.append(source);
    emit sourcesChanged();
}

void DesktopScreenSelectDialogState::removeSource(const webrtc::DesktopCaptureSource &source)
{
    for (qsizetype i = 0; i < m_sources.size(); ++i) {
        if (m_sources[i].id == source.id) {
            m_sources.removeAt(i);
            emit sourcesChanged();
            break;
        }
    }
    // The selection is cleared even when the removed source was not in the list.
    if (m_selected && m_selected->id == source.id)
        setSelected(std::nullopt);
}

void DesktopScreenSelectDialogState::onTabChanged(Type type)
{
    // Picking the current tab again, or switching after close, does nothing.
    if (type == m_sourceType || m_finished)
        return;
    m_sourceType = type;
    emit sourceTypeChanged();
    setSelected(std::nullopt);
    m_refreshTimer.stop();
    // Announced before the load, so the view shows the new tab at once. The other tab's sources
    // stay in m_sources but are filtered out of visibleSources.
    emit sourcesChanged();
    loadSources();
}

QList<webrtc::DesktopCaptureSource> DesktopScreenSelectDialogState::visibleSources() const
{
    QList<webrtc::DesktopCaptureSource> out;
    for (const auto &s : m_sources)
        if (s.type == m_sourceType)
            out << s;
    return out;
}

QVariantList DesktopScreenSelectDialogState::sourcesModel() const
{
    QVariantList out;
    for (const auto &s : visibleSources()) {
        out << QVariantMap{{QStringLiteral("id"), s.id},
                           {QStringLiteral("name"), s.name},
                           {QStringLiteral("isScreen"), s.type == Type::Screen},
                           {QStringLiteral("hasThumbnail"), !s.thumbnail.isNull()},
                           {QStringLiteral("thumbnailRevision"), m_thumbnailRevisions.value(s.id)},
                           {QStringLiteral("selected"), m_selected && m_selected->id == s.id}};
    }
    return out;
}

QImage DesktopScreenSelectDialogState::thumbnail(const QString &id) const
{
    for (const auto &s : m_sources)
        if (s.id == id)
            return s.thumbnail;
    return {};
}

void DesktopScreenSelectDialogState::selectSource(const QString &id)
{
    for (const auto &s : m_sources) {
        // Only a source of the visible tab can be chosen. An unknown id leaves the selection as it
        // was.
        if (s.id == id && s.type == m_sourceType) {
            setSelected(s);
            return;
        }
    }
}

void DesktopScreenSelectDialogState::setSelected(const std::optional<webrtc::DesktopCaptureSource> &source)
{
    const QString before = selectedId();
    m_selected = source;
    // Clearing always emits, even when nothing was selected; choosing the same id again emits
    // nothing.
    if (before != selectedId() || !source)
        emit selectedChanged();
}

void DesktopScreenSelectDialogState::share()
{
    // Share without a selection is ignored, and the dialog stays open.
    if (!m_selected)
        return;
    close(m_selected);
}

void DesktopScreenSelectDialogState::cancel()
{
    close(std::nullopt);
}

void DesktopScreenSelectDialogState::close(const std::optional<webrtc::DesktopCaptureSource> &result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_refreshTimer.stop();
    for (const auto &c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
    emit finishedChanged();
    emit selectedChanged();
    // `done` runs last, after all signals; exchange empties it first, so it cannot run twice.
    if (m_done)
        std::exchange(m_done, {})(result);
}

} // namespace zuno
