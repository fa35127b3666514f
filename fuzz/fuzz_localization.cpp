// The "localization" settings group: the group's collection of key/value
// items, then the languages and translations texts it carries.

#include "FuzzSupport.h"

#include "Core/Localization/AppLocalizationService.h"

using namespace zuno;

namespace {

void checkLanguages(const QList<AppLanguage> &languages)
{
    for (const AppLanguage &l : languages) {
        FUZZ_CHECK(!l.code.isEmpty() && l.code == l.code.trimmed().toLower());
        FUZZ_CHECK(!l.name.isEmpty());
    }
}

void checkTranslations(const AppLocalizationService::Translations &translations)
{
    for (auto it = translations.cbegin(); it != translations.cend(); ++it)
        FUZZ_CHECK(it.key() == it.key().trimmed().toLower());
}

} // namespace

ZUNO_FUZZ_QT_ONLY()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return 0;
    const QByteArray raw = fuzz::bytes(data, size);
    // The bytes as the group's body ...
    QHash<QString, QString> settings;
    const QJsonValue body = fuzz::decodeBody(raw);
    if (AppLocalizationService::collectSettings(body, &settings))
        FUZZ_CHECK(body.isArray());
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        FUZZ_CHECK(!it.key().isEmpty());
    checkLanguages(AppLocalizationService::parseLanguages(settings.value(QStringLiteral("localization.languages"))));
    checkTranslations(AppLocalizationService::parseTranslations(settings.value(QStringLiteral("localization.translations"))));
    // ... and as the texts of the two settings themselves.
    const QString text = QString::fromUtf8(raw);
    checkLanguages(AppLocalizationService::parseLanguages(text));
    checkTranslations(AppLocalizationService::parseTranslations(text));
    return 0;
}
