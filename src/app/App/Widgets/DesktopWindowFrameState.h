#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace zuno {

class AppContext;

// Controller of the main window's own frame: caption buttons, maximise state,
// footer switch and the legal texts that the footer links open.
class DesktopWindowFrameState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool maximized READ maximized NOTIFY maximizedChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY legalChanged)
    Q_PROPERTY(QVariantMap legal READ legal NOTIFY legalChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
public:
    struct LegalContent {
        QString label;
        QString title;
        QString html;
        bool operator==(const LegalContent &) const = default;
    };

    explicit DesktopWindowFrameState(AppContext &context, QObject *parent = nullptr);

    static QHash<QString, LegalContent> defaultItems();
    // Builds the three contents from a settings group; false when the body is not an array.
    static bool parseLegal(const QJsonValue &body, QHash<QString, LegalContent> *out);
    // The content's HTML with the modal's style sheet for the theme.
    Q_INVOKABLE QString styledHtml(const QString &key, bool dark) const;

    void loadLegalContents();
    bool maximized() const { return m_maximized; }
    bool loading() const { return m_loading; }
    QVariantMap legal() const;
    const QHash<QString, LegalContent> &legalContents() const { return m_legal; }
    QString versionText() const;

    Q_INVOKABLE void minimize();
    Q_INVOKABLE void toggleMaximize();
    Q_INVOKABLE void close();
    Q_INVOKABLE void startDragging();
    Q_INVOKABLE bool openLink(const QString &address);

signals:
    void maximizedChanged();
    void legalChanged();

private:
    AppContext &m_context;
    bool m_maximized = false;
    bool m_loading = false;
    QHash<QString, LegalContent> m_legal;
};

} // namespace zuno
