/*
 * Holds the language list, the current locale code and per-locale translation tables for one
 * window, loaded from the localization settings group. init reads the stored code from the
 * preferences, then refreshFromServer fetches the group, replaces languages and translations, and
 * keeps the current code listed. Only init and setLocale call notify, which bumps revision and
 * emits changed. t looks up the current locale's table and otherwise returns the caller's text.
 * The list starts as Turkish and English and keeps those entries through any failed response or
 * one without a usable language list.
 */
#include "AppLocalizationService.h"

#include "Core/AppContext.h"
#include "Core/Network/ApiBaseConfig.h"
#include "Core/Network/ApiClient.h"
#include "platform/PreferencesStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QVariantMap>

#include <cmath>

namespace zuno {

const QString AppLocalizationService::kLocaleKey = QStringLiteral("zuno_locale_code");

namespace {

// Renders any JSON value as setting text: strings as they are, whole numbers without a fraction,
// booleans as true or false, arrays and objects as compact JSON, and null or undefined as an empty
// string.
QString jsonToText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers are written without a fraction; the range check comes
        // first because converting a double outside qint64 is undefined.
        constexpr double kInt64Bound = 9223372036854775808.0; // 2^63
        // 3.0 gives "3" and 2.5 gives "2.5"; 1e19 is outside the range and goes through
        // QString::number(double).
        if (d >= -kInt64Bound && d < kInt64Bound && d == std::trunc(d))
            return QString::number(qint64(d));
        return QString::number(d);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

QJsonValue parseJsonText(const QString &text, bool *ok)
{
    QJsonParseError err;
    const QByteArray bytes = text.toUtf8();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    *ok = err.error == QJsonParseError::NoError;
    if (!*ok)
        return {};
    // Any document that is not an array is returned as its object.
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

} // namespace

AppLocalizationService::AppLocalizationService(AppContext &context, QObject *parent)
    : QObject(parent),
      m_context(context),
      m_languages{{QStringLiteral("tr"), QStringLiteral("Türkçe")}, {QStringLiteral("en"), QStringLiteral("English")}}
{
}

QString AppLocalizationService::t(const QString &key, const QString &fallback) const
{
    // No table for the current code, a missing key or a blank translation all yield the fallback.
    const auto table = m_translations.constFind(m_current);
    if (table != m_translations.constEnd()) {
        const auto it = table->constFind(key);
        if (it != table->constEnd() && !it->trimmed().isEmpty())
            return *it;
    }
    return fallback;
}

QVariantList AppLocalizationService::languagesForQml() const
{
    QVariantList out;
    for (const AppLanguage &l : m_languages)
        out.append(QVariantMap{{QStringLiteral("code"), l.code}, {QStringLiteral("name"), l.name}});
    return out;
}

bool AppLocalizationService::containsLanguage(const QString &code) const
{
    for (const AppLanguage &l : m_languages) {
        if (l.code == code)
            return true;
    }
    return false;
}

void AppLocalizationService::ensureCurrentIsListed()
{
    // An unlisted code switches to the first listed language; with an empty list the code stays as
    // it is.
    if (!containsLanguage(m_current) && !m_languages.isEmpty())
        m_current = m_languages.first().code;
}

void AppLocalizationService::notify()
{
    ++m_revision;
    emit changed();
}

void AppLocalizationService::init(std::function<void()> done)
{
    auto &prefs = m_context.preferences();
    // If the preferences cannot be opened the default "en" stays; a stored " TR " becomes "tr".
    if (prefs.open()) {
        const auto stored = prefs.getString(kLocaleKey);
        if (stored && !stored->trimmed().isEmpty())
            m_current = stored->trimmed().toLower();
    }
    QPointer<AppLocalizationService> self(this);
    refreshFromServer([self, done = std::move(done)]() {
        if (!self)
            return;
        // Notifies after the refresh whether it succeeded or not.
        self->notify();
        if (done)
            done();
    });
}

bool AppLocalizationService::collectSettings(const QJsonValue &body, QHash<QString, QString> *out)
{
    // A non-array body or any non-object item rejects the whole group; entries with an empty key
    // are skipped, and a later duplicate key overwrites an earlier one.
    if (!body.isArray())
        return false;
    const QJsonArray items = body.toArray();
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            return false;
        const QJsonObject o = item.toObject();
        // Lower-case "key" wins when both spellings are present; neither gives an empty key, and
        // the entry is skipped.
        const QString key = jsonToText(o.contains(QLatin1String("key")) ? o.value(QLatin1String("key"))
                                                                        : o.value(QLatin1String("Key")));
        const QString value = jsonToText(o.contains(QLatin1String("value")) ? o.value(QLatin1String("value"))
                                                                            : o.value(QLatin1String("Value")));
        if (key.isEmpty())
            continue;
        out->insert(key, value);
    }
    return true;
}

void AppLocalizationService::refreshFromServer(std::function<void()> done)
{
    // Opens the preferences; the result is ignored.
    m_context.apiBaseConfig().init();
    auto client = ApiClient::create(m_context);
    client->get(QStringLiteral("/api/settings/group/localization"), this,
                [this, client, done = std::move(done)](const HttpResult &result) {
                    QHash<QString, QString> settings;
                    // On a failed request or a wrongly shaped body, languages and translations
                    // keep their previous values.
                    if (!result.ok() || !collectSettings(result.response->data, &settings)) {
                        ensureCurrentIsListed();
                        if (done)
                            done();
                        return;
                    }
                    const QList<AppLanguage> langs = parseLanguages(settings.value(QStringLiteral("localization.languages")));
                    // An empty or unparsable language list keeps the current list.
                    if (!langs.isEmpty())
                        m_languages = langs;
                    const QString def = settings.value(QStringLiteral("localization.default_locale"));
                    // The server default applies only when the current code is empty or unlisted:
                    // a stored "de" with languages tr and en and default "tr" becomes "tr".
                    if ((m_current.isEmpty() || !containsLanguage(m_current)) && !def.trimmed().isEmpty())
                        m_current = def.trimmed().toLower();
                    ensureCurrentIsListed();
                    // Translations are replaced even when the setting is missing, which leaves no
                    // tables and makes t return fallbacks.
                    m_translations = parseTranslations(settings.value(QStringLiteral("localization.translations")));
                    if (done)
                        done();
                });
}

void AppLocalizationService::setLocale(const QString &code, std::function<void()> done)
{
    const QString c = code.trimmed().toLower();
    // The code is normalized first, so "EN" selects "en"; unlisted codes and the current code
    // change nothing and do not notify, but done still runs.
    if (c.isEmpty() || !containsLanguage(c) || c == m_current) {
        if (done)
            done();
        return;
    }
    m_current = c;
    // The result of the preference write is not checked.
    m_context.preferences().setString(kLocaleKey, c);
    notify();
    if (done)
        done();
}

QList<AppLanguage> AppLocalizationService::parseLanguages(const QString &text)
{
    QList<AppLanguage> out;
    if (text.trimmed().isEmpty())
        return out;
    bool ok = false;
    const QJsonValue v = parseJsonText(text, &ok);
    if (!ok || !v.isArray())
        return out;
    const QJsonArray items = v.toArray();
    for (const QJsonValue &item : items) {
        AppLanguage lang;
        if (item.isString()) {
            lang.code = item.toString().trimmed().toLower();
            // A bare string item such as "de" gets code "de" and name "DE".
            lang.name = lang.code.toUpper();
        } else if (item.isObject()) {
            const QJsonObject o = item.toObject();
            lang.code = jsonToText(o.value(QLatin1String("code"))).trimmed().toLower();
            lang.name = jsonToText(o.value(QLatin1String("name"))).trimmed();
            if (lang.name.isEmpty())
                lang.name = lang.code.toUpper();
        } else {
            continue;
        }
        // Items that are neither string nor object, or that have an empty code, are skipped;
        // duplicate codes are kept.
        if (!lang.code.isEmpty())
            out.append(lang);
    }
    return out;
}

AppLocalizationService::Translations AppLocalizationService::parseTranslations(const QString &text)
{
    Translations out;
    if (text.trimmed().isEmpty())
        return out;
    bool ok = false;
    const QJsonValue v = parseJsonText(text, &ok);
    if (!ok || !v.isObject())
        return out;
    const QJsonObject root = v.toObject();
    for (auto it = root.begin(); it != root.end(); ++it) {
        // Non-object locale entries are skipped; keys that normalize to the same locale, such as
        // "EN" and "en", merge into one table, with later entries overwriting earlier ones.
        if (!it.value().isObject())
            continue;
        const QString locale = it.key().trimmed().toLower();
        QHash<QString, QString> &table = out[locale];
        const QJsonObject entries = it.value().toObject();
        for (auto e = entries.begin(); e != entries.end(); ++e)
            table.insert(e.key(), jsonToText(e.value()));
    }
    return out;
}

} // namespace zuno
