/*
 * Backs the remote viewer page: the session tabs, the per-session settings, the connection modal,
 * the history list, the help dialog and moving sessions to and from detached windows. The state is
 * built through the "viewerPage" controller registration; while built, it hides the footer,
 * listens to the window channel for returning sessions and loads the history. Tabs live in the
 * ViewerPageSessions model, and m_settings keeps one settings record per session id; adding or
 * removing a session touches both, and m_selected is brought back into range after each removal.
 * dispose undoes the constructor's footer and connection changes once; later calls, and the
 * destructor's, do nothing more.
 */
#include "ViewerPageState.h"

#include "ViewerConnectionCode.h"
#include "ViewerSessionCommandBus.h"
#include "ViewerSessionPaneState.h"

#include "Core/AppContext.h"
#include "Features/Remote/Presentation/Windows/ViewerDetachedSession.h"
#include "Features/Remote/Presentation/Windows/ViewerWindowChannel.h"
#include "Shared/Widgets/ZunoToast.h"

#include <QLoggingCategory>
#include <QUuid>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcViewerPage, "zuno.viewer.page")

namespace {

// Registered at static initialisation; the factory builds a new page state with the given owner as
// parent, and the map argument is ignored.
const zuno::AppContext::ControllerRegistration viewerPageController(
    "viewerPage", [](zuno::AppContext &ctx, QObject *owner, const QVariantMap &) -> QObject * {
        return new zuno::ViewerPageState(ctx, owner);
    });

QString twoDecimals(double value)
{
    // Fixed two decimals for slider labels: 1.5 becomes "1.50" and 0.333 becomes "0.33".
    return QString::number(value, 'f', 2);
}

template <typename Enum>
std::optional<Enum> enumFromIndex(const QVariant &value, int count)
{
    // Accepts only indexes in [0, count). For example, with count 3, the values 2 and "2" give
    // Enum(2), while 3, -1 and "abc" give nullopt.
    bool ok = false;
    const int index = value.toInt(&ok);
    // A segment never becomes empty: anything but a valid index is ignored.
    if (!ok || index < 0 || index >= count)
        return std::nullopt;
    return Enum(index);
}

} // namespace

namespace zuno {

ViewerPageState::ViewerPageState(AppContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_history(context.preferences())
{
    // dispose turns the footer back on, so the two calls stay paired.
    m_context.setFooterVisible(false);
    ViewerWindowChannel &channel = m_context.viewerWindowChannel();
    channel.ensureMainWindowHandler();
    // The handle is kept so that dispose can remove this one connection.
    m_returnedConnection = connect(&channel, &ViewerWindowChannel::sessionReturned, this,
                                   &ViewerPageState::attachSessionFromDetachedWindow);
    m_history.load();
}

ViewerPageState::~ViewerPageState()
{
    // After an explicit dispose, the m_disposed guard makes this call do nothing.
    dispose();
}

void ViewerPageState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    // Once this runs, returning windows are no longer attached to this page.
    disconnect(m_returnedConnection);
    m_context.setFooterVisible(true);
    m_settingsDialogId.clear();
    m_settings.clear();
    // Only while the view still exists: removing the entries drops their panes.
    m_sessions.clear();
    m_selected = -1;
}

void ViewerPageState::pageShown()
{
    // Only an empty page opens the modal, so showing the page again with tabs keeps the current
    // view.
    if (!m_disposed && m_sessions.count() == 0)
        openConnectionModal();
}

// --- connection modal ---

void ViewerPageState::openConnectionModal()
{
    // The password starts hidden each time the modal opens.
    setPasswordVisible(false);
    setConnectionModalOpen(true);
}

void ViewerPageState::closeConnectionModal()
{
    setConnectionModalOpen(false);
}

void ViewerPageState::setConnectionModalOpen(bool open)
{
    // Emits only on a real change; the other flag and field setters below follow the same pattern.
    if (open == m_connectionModalOpen)
        return;
    m_connectionModalOpen = open;
    emit connectionModalOpenChanged();
}

bool ViewerPageState::submitNewConnection()
{
    if (m_disposed)
        return false;
    // normalizeCode reduces the typed field to digits before the length check. A trimmed-empty
    // password also fails here, with the same warning.
    const QString code = ViewerConnectionCode::normalizeCode(m_codeField);
    const QString password = m_passwordField.trimmed();
    if (code.size() != ViewerConnectionCode::kDigits || password.isEmpty()) {
        warn(QStringLiteral("Kod ve sifre giriniz!"));
        return false;
    }
    // Ended sessions still hold their tab, so they count.
    if (m_sessions.count() >= kMaxSessions) {
        warn(QStringLiteral("En fazla 8 eszamanli baglanti."));
        return false;
    }
    // The id is a brace-less UUID. A new connection never carries silentReconnect or a resume
    // token.
    const ViewerSessionEntry entry{QUuid::createUuid().toString(QUuid::WithoutBraces), code, password, false, {}};
    // The settings record is inserted before the row, so it already exists when the model's insert
    // signals reach the views.
    m_settings.insert(entry.id, ViewerSessionSettings::defaults());
    m_sessions.append(entry);
    emit sessionsChanged();
    // The new tab is always the last one, so it becomes the selected tab.
    setSelected(m_sessions.count() - 1);
    m_history.add(code);
    emit historyChanged();
    // Only the password is cleared; the code field keeps its text.
    setPasswordField({});
    qCInfo(lcViewerPage) << "[ViewerPage] opening a session tab" << entry.id;
    m_context.toast().show(QStringLiteral("Baglanti aciliyor..."), ToastType::Info);
    return true;
}

void ViewerPageState::connectFromCard()
{
    // The modal closes whether or not the submit passed; a failed submit has already shown its
    // warning.
    submitNewConnection();
    closeConnectionModal();
}

void ViewerPageState::connectFromHistory(const QString &code)
{
    // Does not connect: it fills the code, empties the password, reopens the modal and asks for
    // the password.
    setCodeField(ViewerConnectionCode::formatHostCode(code));
    setPasswordField({});
    openConnectionModal();
    warn(QStringLiteral("Sifre giriniz."));
}

QString ViewerPageState::formatCodeField(const QString &text) const
{
    return ViewerConnectionCode::formatCodeField(text);
}

QString ViewerPageState::formatHostCode(const QString &text) const
{
    return ViewerConnectionCode::formatHostCode(text);
}

// --- tabs ---

void ViewerPageState::setSelected(int index)
{
    const int count = m_sessions.count();
    // Out-of-range indexes are clamped rather than ignored. For example, with 3 tabs, 5 becomes 2
    // and -4 becomes 0; with no tabs, the result is always -1.
    const int clamped = count == 0 ? -1 : std::clamp(index, 0, count - 1);
    if (clamped == m_selected)
        return;
    m_selected = clamped;
    emit selectedIndexChanged();
}

QString ViewerPageState::selectedId() const
{
    // Empty when no tab is selected.
    return m_selected >= 0 && m_selected < m_sessions.count() ? m_sessions.entries().at(m_selected).id : QString();
}

void ViewerPageState::selectTab(int index)
{
    // Unlike setSelected, an out-of-range index is ignored instead of clamped.
    if (index >= 0 && index < m_sessions.count())
        setSelected(index);
}

void ViewerPageState::removeSession(const QString &id)
{
    const int removed = m_sessions.indexOf(id);
    if (removed < 0)
        return;
    // Taken before the row is removed, because the new index depends on where the removal was
    // relative to it.
    const int selected = m_selected;
    // The settings record and any settings dialog for this id are dropped before the row goes
    // away.
    m_settings.remove(id);
    if (m_settingsDialogId == id) {
        m_settingsDialogId.clear();
        emit settingsDialogChanged();
    }
    m_sessions.removeAt(removed);
    emit sessionsChanged();
    const int remaining = m_sessions.count();
    if (remaining == 0) {
        setSelected(-1);
        return;
    }
    int next = selected;
    // For example, with 4 tabs: selected 2 and removed 0 gives 1; selected 3 and removed 3 gives
    // 2, the new last tab; selected 1 and removed 3 keeps 1.
    if (removed < selected)
        next = selected - 1;
    else if (removed == selected && selected >= remaining)
        next = remaining - 1;
    // Told even when the index stays: the entry under it may have changed.
    m_selected = std::clamp(next, 0, remaining - 1);
    emit selectedIndexChanged();
}

void ViewerPageState::sendFile(const QString &id)
{
    // Forwarded by id through the command bus; whether the id still has a tab is not checked here.
    m_context.viewerCommandBus().send(id, ViewerSessionCommand::sendFile);
}

void ViewerPageState::toggleRecord(const QString &id)
{
    m_context.viewerCommandBus().send(id, ViewerSessionCommand::toggleRecord);
}

// --- settings ---

ViewerSessionSettingsPtr ViewerPageState::settingsRecord(const QString &id) const
{
    const ViewerSessionSettingsPtr stored = m_settings.value(id);
    // A missing or null record reads as the defaults, so callers always get a usable record.
    return stored ? stored : ViewerSessionSettings::defaults();
}

QVariant ViewerPageState::settingsFor(const QString &id) const
{
    return QVariant::fromValue(settingsRecord(id));
}

bool ViewerPageState::updateSessionSettings(const QString &id, ViewerSessionSettingsPtr settings)
{
    // A dialog left open on a closed tab must not leave a record behind.
    if (!settings || m_sessions.indexOf(id) < 0)
        return false;
    // Each accepted update replaces the whole record and bumps m_settingsRevision.
    m_settings.insert(id, std::move(settings));
    ++m_settingsRevision;
    emit settingsChanged();
    return true;
}

bool ViewerPageState::updateSetting(const QString &id, const QString &key, const QVariant &value)
{
    if (m_sessions.indexOf(id) < 0)
        return false;
    const ViewerSessionSettingsPtr current = settingsRecord(id);
    // Both readings are taken once. Each key uses only the reading that fits its type.
    const double number = value.toDouble();
    const bool flag = value.toBool();
    ViewerSessionSettingsChange change;
    if (key == QLatin1String("profile")) {
        const auto profile = enumFromIndex<ConnectionQualityProfile>(value, 3);
        // The profile goes through withProfile rather than a single-field change. An index outside
        // the three profiles returns false.
        return profile && updateSessionSettings(id, current->withProfile(*profile));
    } else if (key == QLatin1String("fitContain")) {
        change.fitContain = flag;
    } else if (key == QLatin1String("pointerSpeed")) {
        change.pointerSpeed = number;
    } else if (key == QLatin1String("audioEnabled")) {
        change.audioEnabled = flag;
    } else if (key == QLatin1String("showRemoteCursor")) {
        change.showRemoteCursor = flag;
    } else if (key == QLatin1String("hideHostCursor")) {
        change.hideHostCursor = flag;
    } else if (key == QLatin1String("relativeMouseMode")) {
        change.relativeMouseMode = flag;
    } else if (key == QLatin1String("relativePointerSensitivity")) {
        change.relativePointerSensitivity = number;
    } else if (key == QLatin1String("scrollSensitivity")) {
        change.scrollSensitivity = number;
    } else if (key == QLatin1String("suppressLocalShortcuts")) {
        change.suppressLocalShortcuts = flag;
    } else if (key == QLatin1String("adaptiveQuality")) {
        change.adaptiveQuality = flag;
    } else if (key == QLatin1String("targetFps")) {
        // The slider value is converted by targetFpsFromSlider; maxFileSizeMb and keepAliveSeconds
        // below use wholeNumberFromSlider.
        change.targetFps = ViewerSessionSettings::targetFpsFromSlider(number);
    } else if (key == QLatin1String("resolutionScale")) {
        change.resolutionScale = number;
    } else if (key == QLatin1String("clipboardSyncMode")) {
        // Four clipboard modes; an invalid index rejects the whole update.
        change.clipboardSyncMode = enumFromIndex<ClipboardSyncMode>(value, 4);
        if (!change.clipboardSyncMode)
            return false;
    } else if (key == QLatin1String("autoAcceptFiles")) {
        change.autoAcceptFiles = flag;
    } else if (key == QLatin1String("maxFileSizeMb")) {
        change.maxFileSizeMb = ViewerSessionSettings::wholeNumberFromSlider(number);
    } else if (key == QLatin1String("audioQuality")) {
        change.audioQuality = enumFromIndex<AudioQualityProfile>(value, 3);
        if (!change.audioQuality)
            return false;
    } else if (key == QLatin1String("autoReconnect")) {
        change.autoReconnect = flag;
    } else if (key == QLatin1String("keepAliveSeconds")) {
        change.keepAliveSeconds = ViewerSessionSettings::wholeNumberFromSlider(number);
    } else {
        // Unknown keys change nothing and return false.
        qCWarning(lcViewerPage) << "[ViewerPage] unknown setting" << key;
        return false;
    }
    // All other keys set one field of the change and apply it to a copy of the current record.
    return updateSessionSettings(id, current->copyWith(change));
}

QVariantMap ViewerPageState::settingsView(const QString &id) const
{
    const int index = m_sessions.indexOf(id);
    // An unknown id yields an empty code in the title and reads the default settings.
    const QString code = index >= 0 ? m_sessions.entries().at(index).code : QString();
    const ViewerSessionSettings &s = *settingsRecord(id);
    // The scale is shown as a rounded percent: 0.75 gives 75 and 0.666 gives 67.
    const int percent = int(std::lround(s.resolutionScale() * 100.0));
    return {
        {QStringLiteral("title"), QStringLiteral("Baglanti Ayarlari (") + ViewerConnectionCode::formatHostCode(code) + QLatin1Char(')')},
        {QStringLiteral("profile"), int(s.recognizedProfile())},
        {QStringLiteral("profileLabels"), QStringList{label(ConnectionQualityProfile::fast), label(ConnectionQualityProfile::balanced),
                                                      label(ConnectionQualityProfile::quality)}},
        {QStringLiteral("adaptiveQuality"), s.adaptiveQuality()},
        {QStringLiteral("targetFps"), s.targetFps()},
        {QStringLiteral("targetFpsLabel"), QStringLiteral("Hedef FPS (%1)").arg(s.targetFps())},
        {QStringLiteral("targetFpsValue"), QString::number(s.targetFps())},
        {QStringLiteral("resolutionScale"), s.resolutionScale()},
        {QStringLiteral("resolutionScaleLabel"), QStringLiteral("Cozunurluk Olcegi (%1%)").arg(percent)},
        {QStringLiteral("resolutionScaleValue"), QStringLiteral("%1%").arg(percent)},
        {QStringLiteral("pointerSpeed"), s.pointerSpeed()},
        {QStringLiteral("pointerSpeedLabel"), QStringLiteral("Fare Hiz (%1x)").arg(twoDecimals(s.pointerSpeed()))},
        {QStringLiteral("pointerSpeedValue"), twoDecimals(s.pointerSpeed()) + QLatin1Char('x')},
        {QStringLiteral("relativePointerSensitivity"), s.relativePointerSensitivity()},
        {QStringLiteral("relativePointerSensitivityLabel"),
         QStringLiteral("Nispi Fare Hassasiyeti (%1x)").arg(twoDecimals(s.relativePointerSensitivity()))},
        {QStringLiteral("relativePointerSensitivityValue"), twoDecimals(s.relativePointerSensitivity()) + QLatin1Char('x')},
        {QStringLiteral("scrollSensitivity"), s.scrollSensitivity()},
        {QStringLiteral("scrollSensitivityLabel"), QStringLiteral("Tekerlek Hassasiyeti (%1x)").arg(twoDecimals(s.scrollSensitivity()))},
        {QStringLiteral("scrollSensitivityValue"), twoDecimals(s.scrollSensitivity()) + QLatin1Char('x')},
        {QStringLiteral("relativeMouseMode"), s.relativeMouseMode()},
        {QStringLiteral("suppressLocalShortcuts"), s.suppressLocalShortcuts()},
        {QStringLiteral("autoAcceptFiles"), s.autoAcceptFiles()},
        {QStringLiteral("maxFileSizeMb"), s.maxFileSizeMb()},
        {QStringLiteral("maxFileSizeMbLabel"), QStringLiteral("Maksimum Dosya Boyutu (%1 MB)").arg(s.maxFileSizeMb())},
        {QStringLiteral("maxFileSizeMbValue"), QStringLiteral("%1 MB").arg(s.maxFileSizeMb())},
        {QStringLiteral("clipboardSyncMode"), int(s.clipboardSyncMode())},
        {QStringLiteral("clipboardSyncModeLabel"), QStringLiteral("Pano Modu: ") + summaryLabel(s.clipboardSyncMode())},
        {QStringLiteral("clipboardLabels"), QStringList{segmentLabel(ClipboardSyncMode::disabled), segmentLabel(ClipboardSyncMode::bidirectional),
                                                        segmentLabel(ClipboardSyncMode::hostToViewer), segmentLabel(ClipboardSyncMode::viewerToHost)}},
        {QStringLiteral("audioEnabled"), s.audioEnabled()},
        {QStringLiteral("audioQuality"), int(s.audioQuality())},
        {QStringLiteral("audioQualityLabel"), QStringLiteral("Ses Profili: ") + label(s.audioQuality())},
        {QStringLiteral("audioLabels"), QStringList{label(AudioQualityProfile::low), label(AudioQualityProfile::medium),
                                                    label(AudioQualityProfile::high)}},
        {QStringLiteral("autoReconnect"), s.autoReconnect()},
        {QStringLiteral("keepAliveSeconds"), s.keepAliveSeconds()},
        {QStringLiteral("keepAliveSecondsLabel"), QStringLiteral("Keepalive Suresi (%1 sn, 0 = kapali)").arg(s.keepAliveSeconds())},
        {QStringLiteral("keepAliveSecondsValue"), QStringLiteral("%1 sn").arg(s.keepAliveSeconds())},
        {QStringLiteral("showRemoteCursor"), s.showRemoteCursor()},
        {QStringLiteral("hideHostCursor"), s.hideHostCursor()},
        {QStringLiteral("fitContain"), s.fitContain()},
    };
}

void ViewerPageState::openSessionSettings(const QString &id)
{
    // Unknown ids and reopening the dialog for the same session change nothing.
    if (m_sessions.indexOf(id) < 0 || id == m_settingsDialogId)
        return;
    m_settingsDialogId = id;
    emit settingsDialogChanged();
}

void ViewerPageState::closeSessionSettings()
{
    // With no dialog open, nothing is emitted.
    if (m_settingsDialogId.isEmpty())
        return;
    m_settingsDialogId.clear();
    emit settingsDialogChanged();
}

// --- help ---

QString ViewerPageState::helpText()
{
    return QStringLiteral("Bu sayfadan uzaktaki host cihaza baglanirsiniz.\n\n"
                          "- Yeni Baglanti ile kod ve sifre girilir.\n"
                          "- Baglanti kuruldugunda host ekranini gorursunuz.\n"
                          "- Kayit istegi geldiginde onay vererek kayda izin verirsiniz.\n"
                          "- Oturum kapatildiginda ilgili sekme sonlandirilir.");
}

void ViewerPageState::openHelpDialog()
{
    if (m_helpDialogOpen)
        return;
    m_helpDialogOpen = true;
    emit helpDialogOpenChanged();
}

void ViewerPageState::closeHelpDialog()
{
    if (!m_helpDialogOpen)
        return;
    m_helpDialogOpen = false;
    emit helpDialogOpenChanged();
}

// --- history ---

QVariantList ViewerPageState::shownHistory() const
{
    QVariantList out;
    // storedIndex is the index toggleFavorite expects; it is taken from the stored list, not from
    // the filtered position.
    for (const ViewerHistory::Shown &shown : m_history.shown(m_historySearch)) {
        out.append(QVariantMap{{QStringLiteral("code"), shown.record.code},
                               {QStringLiteral("formattedCode"), ViewerConnectionCode::formatHostCode(shown.record.code)},
                               {QStringLiteral("name"), shown.record.name},
                               {QStringLiteral("date"), shown.record.date},
                               {QStringLiteral("isFavorite"), shown.record.isFavorite},
                               {QStringLiteral("storedIndex"), shown.storedIndex}});
    }
    return out;
}

void ViewerPageState::setHistorySearch(const QString &text)
{
    if (text == m_historySearch)
        return;
    m_historySearch = text;
    // The history signal is reused so that shownHistory is read again with the new filter.
    emit historyChanged();
}

void ViewerPageState::setHistoryCardView(bool cards)
{
    if (cards == m_historyCardView)
        return;
    m_historyCardView = cards;
    emit historyCardViewChanged();
}

void ViewerPageState::toggleFavorite(int storedIndex)
{
    // Emits without checking whether anything changed.
    m_history.toggleFavorite(storedIndex);
    emit historyChanged();
}

void ViewerPageState::removeHistoryRecord(const QString &code)
{
    m_history.remove(code);
    emit historyChanged();
}

void ViewerPageState::setPasswordVisible(bool visible)
{
    if (visible == m_passwordVisible)
        return;
    m_passwordVisible = visible;
    emit passwordVisibleChanged();
}

void ViewerPageState::setCodeField(const QString &text)
{
    if (text == m_codeField)
        return;
    m_codeField = text;
    emit codeFieldChanged();
}

void ViewerPageState::setPasswordField(const QString &text)
{
    if (text == m_passwordField)
        return;
    m_passwordField = text;
    emit passwordFieldChanged();
}

void ViewerPageState::warn(const QString &message)
{
    // Every validation message on the page goes through this warning toast.
    m_context.toast().show(message, ToastType::Warning);
}

// --- windows ---

bool ViewerPageState::detachSession(const QString &id, QObject *paneState)
{
    const int index = m_sessions.indexOf(id);
    // Unknown ids and a disposed page refuse the detach.
    if (m_disposed || index < 0)
        return false;
    // Copied, because removeSession below drops the model row.
    const ViewerSessionEntry entry = m_sessions.entries().at(index);
    ViewerDetachedSession session{entry.id, entry.code, entry.password, entry.resumeToken};
    // The pane knows the host's latest approval token (it rotates on every approval).
    if (auto *pane = qobject_cast<ViewerSessionPaneState *>(paneState)) {
        // An empty token from the pane keeps the entry's own token.
        if (!pane->resumeToken().isEmpty())
            session.resumeToken = pane->resumeToken();
    }
    // When no window opens, the tab stays as it was and the result is false.
    if (!m_context.viewerWindowChannel().openDetachedWindow(session)) {
        qCWarning(lcViewerPage) << "[ViewerPage] could not open a window for session" << entry.id;
        m_context.toast().show(QStringLiteral("Ayri pencere acilamadi."), ToastType::Error);
        return false;
    }
    // m_disposed is read again after the window opens. When it is set, the tab is left alone and
    // the result is still true.
    if (m_disposed)
        return true;
    removeSession(entry.id);
    m_context.toast().show(QStringLiteral("Oturum yeni pencereye tasindi."), ToastType::Info);
    return true;
}

void ViewerPageState::attachSessionFromDetachedWindow(const ViewerDetachedSession &session)
{
    // The session is dropped without any message when it lacks an id, a code or a password.
    if (m_disposed || session.id.isEmpty() || session.code.isEmpty() || session.password.isEmpty())
        return;
    const int existing = m_sessions.indexOf(session.id);
    // A session whose id already has a tab is only selected again.
    if (existing >= 0) {
        setSelected(existing);
        return;
    }
    // The limit applies to returning sessions too; such a session is then not attached and only a
    // warning shows.
    if (m_sessions.count() >= kMaxSessions) {
        warn(QStringLiteral("Maksimum oturum acik. Ayrilan pencere geri alinamadi."));
        return;
    }
    // A record that still exists for this id is kept as it was; otherwise the session starts from
    // the defaults.
    if (!m_settings.contains(session.id))
        m_settings.insert(session.id, ViewerSessionSettings::defaults());
    // Marked for silent reconnect, and it keeps the resume token the window carried.
    m_sessions.append({session.id, session.code, session.password, true, session.resumeToken});
    emit sessionsChanged();
    setSelected(m_sessions.count() - 1);
    qCInfo(lcViewerPage) << "[ViewerPage] session came back from its window" << session.id;
    m_context.toast().show(QStringLiteral("Oturum ana pencereye geri alindi."), ToastType::Info);
}

} // namespace zuno
