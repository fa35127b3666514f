#pragma once

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

namespace zuno {

class AppContext;

struct AppLanguage {
    QString code; // lower case, not empty
    QString name;
    bool operator==(const AppLanguage &o) const { return code == o.code && name == o.name; }
};

// Server-delivered translations of one window instance. Every text is written in
// the code with its Turkish fallback: t("nav.settings", "Ayarlar").
class AppLocalizationService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentCode READ currentCode NOTIFY changed)
    Q_PROPERTY(QVariantList languages READ languagesForQml NOTIFY changed)
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    static const QString kLocaleKey;
    using Translations = QHash<QString, QHash<QString, QString>>;

    explicit AppLocalizationService(AppContext &context, QObject *parent = nullptr);

    // Loads the stored choice, refreshes from the service, then notifies once.
    void init(std::function<void()> done = {});
    // Never fails; does not notify by itself.
    void refreshFromServer(std::function<void()> done = {});
    void setLocale(const QString &code, std::function<void()> done = {});

    Q_INVOKABLE QString t(const QString &key, const QString &fallback) const;

    const QList<AppLanguage> &languages() const { return m_languages; }
    QString currentCode() const { return m_current; }
    QVariantList languagesForQml() const;
    // Bumped on every notification, so that QML bindings that call t() re-read.
    int revision() const { return m_revision; }

    // Parsers of the settings group, exposed for tests.
    static QList<AppLanguage> parseLanguages(const QString &text);
    static Translations parseTranslations(const QString &text);
    // Collects a settings group (array of {"key"/"Key", "value"/"Value"}); false if the shape is wrong.
    static bool collectSettings(const QJsonValue &body, QHash<QString, QString> *out);

signals:
    void changed();

private:
    bool containsLanguage(const QString &code) const;
    void ensureCurrentIsListed();
    void notify();

    AppContext &m_context;
    QList<AppLanguage> m_languages;
    QString m_current = QStringLiteral("en");
    Translations m_translations;
    int m_revision = 0;
};

} // namespace zuno
