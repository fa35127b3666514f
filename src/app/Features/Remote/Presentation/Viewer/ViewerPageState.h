#pragma once

#include "ViewerHistory.h"
#include "ViewerPageSessions.h"
#include "ViewerSessionSettings.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace zuno {

class AppContext;
struct ViewerDetachedSession;

// Controller of the viewer workspace: the connection history, the connection
// modal's fields, up to eight open sessions as tabs with their settings
// records, the per-session settings dialog, and moving sessions into detached
// windows and back.
//
// The panes themselves live in the view, one per entry of `sessions`; they are
// inserted and removed with their entry only, so the sessions of other tabs
// keep running. Every settings change stores a new record instance and bumps
// `settingsRevision`, so a pane's binding on settingsFor(id) re-reads it.
//
// Lifetime: made by the page (controller "viewerPage") and owned by it. While it
// exists the window's footer is hidden; dispose() (or destruction) shows it
// again and stops taking returned sessions. UI thread only.
class ViewerPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *sessions READ sessionsObject CONSTANT)
    Q_PROPERTY(int sessionCount READ sessionCount NOTIFY sessionsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectedIndexChanged)
    Q_PROPERTY(int settingsRevision READ settingsRevision NOTIFY settingsChanged)
    Q_PROPERTY(QVariantList shownHistory READ shownHistory NOTIFY historyChanged)
    Q_PROPERTY(int shownHistoryCount READ shownHistoryCount NOTIFY historyChanged)
    Q_PROPERTY(QString historySearch READ historySearch WRITE setHistorySearch NOTIFY historyChanged)
    Q_PROPERTY(bool historyCardView READ historyCardView WRITE setHistoryCardView NOTIFY historyCardViewChanged)
    Q_PROPERTY(bool passwordVisible READ passwordVisible WRITE setPasswordVisible NOTIFY passwordVisibleChanged)
    Q_PROPERTY(QString codeField READ codeField WRITE setCodeField NOTIFY codeFieldChanged)
    Q_PROPERTY(QString passwordField READ passwordField WRITE setPasswordField NOTIFY passwordFieldChanged)
    Q_PROPERTY(bool connectionModalOpen READ connectionModalOpen NOTIFY connectionModalOpenChanged)
    Q_PROPERTY(bool helpDialogOpen READ helpDialogOpen NOTIFY helpDialogOpenChanged)
    Q_PROPERTY(QString settingsDialogSessionId READ settingsDialogSessionId NOTIFY settingsDialogChanged)
    Q_PROPERTY(QString helpTitle READ helpTitle CONSTANT)
    Q_PROPERTY(QString helpText READ helpText CONSTANT)
public:
    static constexpr int kMaxSessions = 8;

    explicit ViewerPageState(AppContext &context, QObject *parent = nullptr);
    ~ViewerPageState() override;

    // --- page life ---
    // After the first frame: opens the connection modal when no session is open.
    Q_INVOKABLE void pageShown();
    // The page goes away: footer back on, returned sessions no longer taken,
    // every entry dropped (their panes go with them). Also run by the destructor.
    Q_INVOKABLE void dispose();
    bool isShown() const { return !m_disposed; }

    // --- connection modal ---
    Q_INVOKABLE void openConnectionModal();
    Q_INVOKABLE void closeConnectionModal();
    // Validates the fields and opens a session tab; false when refused (toast).
    Q_INVOKABLE bool submitNewConnection();
    // The card's "Baglan" (and Enter in the password field): submit, then close the modal.
    Q_INVOKABLE void connectFromCard();
    // "Giris Yap" on a card, the link button of a row: code in, password out, modal open.
    Q_INVOKABLE void connectFromHistory(const QString &code);
    Q_INVOKABLE QString formatCodeField(const QString &text) const;
    Q_INVOKABLE QString formatHostCode(const QString &text) const;

    // --- tabs ---
    Q_INVOKABLE void selectTab(int index);
    // Closes a tab; the selection follows the rules of the tab bar. Unknown ids do nothing.
    Q_INVOKABLE void removeSession(const QString &id);
    Q_INVOKABLE void sendFile(const QString &id);
    Q_INVOKABLE void toggleRecord(const QString &id);

    // --- settings ---
    // The record stored for the session, or the defaults; for a pane's `settings`.
    Q_INVOKABLE QVariant settingsFor(const QString &id) const;
    ViewerSessionSettingsPtr settingsRecord(const QString &id) const;
    // Stores a new record for an open session; false for an unknown id.
    bool updateSessionSettings(const QString &id, ViewerSessionSettingsPtr settings);
    // One control of the settings dialog changed: key is the record's field name
    // (or "profile"); slider values are converted as the dialog rounds them,
    // segments take an index. False when nothing was stored.
    Q_INVOKABLE bool updateSetting(const QString &id, const QString &key, const QVariant &value);
    // What the dialog shows for the session's record: the fields, the profile,
    // and the texts of its labels.
    Q_INVOKABLE QVariantMap settingsView(const QString &id) const;
    Q_INVOKABLE void openSessionSettings(const QString &id);
    Q_INVOKABLE void closeSessionSettings();

    // --- help ---
    Q_INVOKABLE void openHelpDialog();
    Q_INVOKABLE void closeHelpDialog();
    static QString helpTitle() { return QStringLiteral("Viewer sayfasi yardimi"); }
    static QString helpText();

    // --- history ---
    Q_INVOKABLE void toggleFavorite(int storedIndex);
    Q_INVOKABLE void removeHistoryRecord(const QString &code);
    ViewerHistory &history() { return m_history; }

    // --- windows ---
    // "Ayri Pencereye Tas": opens a window for the session and closes its tab.
    // `paneState` (the tab's ViewerSessionPaneState, may be null) supplies the
    // host's latest approval token. False when the window could not be opened.
    Q_INVOKABLE bool detachSession(const QString &id, QObject *paneState = nullptr);
    // A session handed back by a detached window.
    void attachSessionFromDetachedWindow(const ViewerDetachedSession &session);

    // --- state ---
    ViewerPageSessions &sessionModel() { return m_sessions; }
    const QList<ViewerSessionEntry> &sessions() const { return m_sessions.entries(); }
    QObject *sessionsObject() { return &m_sessions; }
    int sessionCount() const { return m_sessions.count(); }
    int selectedIndex() const { return m_selected; }
    QString selectedId() const;
    int settingsRevision() const { return m_settingsRevision; }
    QVariantList shownHistory() const;
    int shownHistoryCount() const { return int(m_history.shown(m_historySearch).size()); }
    QString historySearch() const { return m_historySearch; }
    void setHistorySearch(const QString &text);
    bool historyCardView() const { return m_historyCardView; }
    void setHistoryCardView(bool cards);
    bool passwordVisible() const { return m_passwordVisible; }
    void setPasswordVisible(bool visible);
    QString codeField() const { return m_codeField; }
    void setCodeField(const QString &text);
    QString passwordField() const { return m_passwordField; }
    void setPasswordField(const QString &text);
    bool connectionModalOpen() const { return m_connectionModalOpen; }
    bool helpDialogOpen() const { return m_helpDialogOpen; }
    QString settingsDialogSessionId() const { return m_settingsDialogId; }

signals:
    void sessionsChanged();
    void selectedIndexChanged();
    void settingsChanged();
    void historyChanged();
    void historyCardViewChanged();
    void passwordVisibleChanged();
    void codeFieldChanged();
    void passwordFieldChanged();
    void connectionModalOpenChanged();
    void helpDialogOpenChanged();
    void settingsDialogChanged();

private:
    void setSelected(int index);
    void setConnectionModalOpen(bool open);
    void warn(const QString &message);

    AppContext &m_context;
    ViewerPageSessions m_sessions;
    QHash<QString, ViewerSessionSettingsPtr> m_settings;
    ViewerHistory m_history;
    int m_selected = -1;
    int m_settingsRevision = 0;
    QString m_historySearch;
    bool m_historyCardView = true;
    bool m_passwordVisible = false;
    QString m_codeField;
    QString m_passwordField;
    bool m_connectionModalOpen = false;
    bool m_helpDialogOpen = false;
    QString m_settingsDialogId;
    bool m_disposed = false;
    QMetaObject::Connection m_returnedConnection;
};

} // namespace zuno
