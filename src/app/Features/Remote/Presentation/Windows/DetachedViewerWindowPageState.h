#pragma once

#include "ViewerDetachedSession.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace zuno {

class AppContext;
class ViewerSessionPaneState;

// Controller of a detached viewer window's page: the window title and header
// text, the header's buttons (file, recording, give back, disconnect), moving
// and maximising the frameless window, and handing the session back to the
// main window. Every way out of the window gives the session back exactly
// once: a button, the ended screen's close action, or the page going away.
// UI thread only; the session's password is never logged.
class DetachedViewerWindowPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sessionId READ sessionId CONSTANT)
    Q_PROPERTY(QString code READ code CONSTANT)
    Q_PROPERTY(QString password READ password CONSTANT)
    Q_PROPERTY(QString resumeToken READ resumeToken CONSTANT)
    Q_PROPERTY(QString formattedCode READ formattedCode CONSTANT)
    Q_PROPERTY(QString headerText READ headerText CONSTANT)
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(bool returned READ returned NOTIFY returnedChanged)
public:
    DetachedViewerWindowPageState(AppContext &context, ViewerDetachedSession session, QObject *parent = nullptr);
    // A page that goes away without having given the session back does so now.
    ~DetachedViewerWindowPageState() override;

    // Seven digits become "D DDD DDD"; anything else is returned unchanged.
    static QString formatHostCode(const QString &text);

    QString sessionId() const { return m_session.id; }
    QString code() const { return m_session.code; }
    QString password() const { return m_session.password; }
    QString resumeToken() const { return m_session.resumeToken; }
    QString formattedCode() const { return formatHostCode(m_session.code); }
    QString headerText() const { return QStringLiteral("Viewer ") + formattedCode(); }
    QString windowTitle() const { return QStringLiteral("Zuno Viewer \u2014 ") + formattedCode(); }
    bool returned() const { return m_returned; }
    // The session as it would go back now (with the pane's newest resume token).
    ViewerDetachedSession currentSession() const;

    // The page is shown: sets the window title.
    Q_INVOKABLE void start();
    // The pane of this window; its newest resume token travels back with the session.
    Q_INVOKABLE void setPane(QObject *pane);
    // "Ana pencereye geri al", "Baglantiyi kes", "Sekmeyi Kapat": only the first
    // call acts; the window closes once the main window has the session.
    Q_INVOKABLE void returnToMainWindow();
    Q_INVOKABLE void toggleWindowMaximize();
    Q_INVOKABLE void startWindowDrag();
    Q_INVOKABLE void sendFile();
    Q_INVOKABLE void toggleRecord();
    // The page goes away: gives the session back (without waiting) unless done.
    Q_INVOKABLE void dispose();

signals:
    void returnedChanged();

private:
    AppContext &m_context;
    ViewerDetachedSession m_session;
    QPointer<ViewerSessionPaneState> m_pane;
    bool m_returned = false;
    bool m_disposed = false;
};

} // namespace zuno
