#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace zuno {

class AppContext;

// Controller of the main window's home content. A visitor sees the remote
// landing page; a logged-in user the shell with six tabs, the side bar or the
// drawer, the header, per-tab help, the logout confirmation and feedback.
// "Logged in" is read from the token every time it is asked, never cached.
class MainShellPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY loggedInChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY textsChanged)
    Q_PROPERTY(QString helpTitle READ helpTitle NOTIFY helpChanged)
    Q_PROPERTY(QString helpBody READ helpBody NOTIFY helpChanged)
    Q_PROPERTY(QString fullNameText READ fullNameText NOTIFY profileChanged)
    Q_PROPERTY(QString avatarLetter READ avatarLetter NOTIFY profileChanged)
    Q_PROPERTY(QString photoUrl READ photoUrl NOTIFY profileChanged)
    Q_PROPERTY(bool feedbackSending READ feedbackSending NOTIFY feedbackSendingChanged)
public:
    static constexpr int kTabCount = 6;
    static constexpr int kWideLayoutMinWidth = 960;
    static constexpr int kFeedbackMinLength = 5;
    static constexpr int kFeedbackMaxLength = 1000;

    explicit MainShellPageState(AppContext &context, QObject *parent = nullptr);

    bool loggedIn() const;
    int currentIndex() const { return m_index; }
    QVariantList tabs() const;
    QString helpTitle() const;
    QString helpBody() const;
    QString fullNameText() const;
    QString avatarLetter() const;
    QString photoUrl() const;
    bool feedbackSending() const { return m_feedbackSending; }

    Q_INVOKABLE static bool isWide(double windowWidth) { return windowWidth >= kWideLayoutMinWidth; }
    Q_INVOKABLE QString t(const QString &key, const QString &fallback) const;
    Q_INVOKABLE void setLocale(const QString &code);

    // A tab other than the first needs a login; without one the login page is
    // asked for instead (loginRequested) and the tab stays.
    Q_INVOKABLE void onTabChanged(int index);
    // After a successful login: the face changes, the tab index stays.
    Q_INVOKABLE void onLoginSuccess();
    // After the confirmed logout: the token is gone at once, the stored
    // session follows; back to the first tab.
    Q_INVOKABLE void onLogout();

    // Sends the feedback; the answer comes as feedbackFinished. A message under
    // five characters after trimming is refused without a request.
    Q_INVOKABLE void submitFeedback(const QString &category, int rating, const QString &message);

signals:
    void loggedInChanged();
    void currentIndexChanged();
    void textsChanged();
    void helpChanged();
    void profileChanged();
    void feedbackSendingChanged();
    void loginRequested();
    void loggedInSessionBegan();
    // ok: the dialog closes. notice: the message bar text (empty: none).
    void feedbackFinished(bool ok, const QString &notice);

private:
    void setIndex(int index);

    AppContext &m_context;
    int m_index = 0;
    bool m_feedbackSending = false;
};

} // namespace zuno
