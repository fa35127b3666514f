// The stored preferences file (INI, shared by every window and editable by
// hand): PreferencesStore reading every key the application uses from any
// file content, then a value written and read back through a fresh store.

#include "FuzzSupport.h"

#include "platform/PreferencesStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

using namespace zuno;

namespace {

QTemporaryDir *folder = nullptr;

const QStringList &keys()
{
    static const QStringList k{QStringLiteral("zuno_full_name"),     QStringLiteral("zuno_profile_photo_path"),
                               QStringLiteral("zuno_theme_mode"),    QStringLiteral("zuno_locale_code"),
                               QStringLiteral("zuno_ui_toast_placement"), QStringLiteral("zuno_remote_host_key"),
                               QStringLiteral("viewer_history"),     QStringLiteral("zuno_api_base_url")};
    return k;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initQt();
    folder = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/zuno-fuzz-prefs-XXXXXX"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16 * 1024)
        return 0;
    FuzzedDataProvider in(data, size);
    const std::string valueBytes = in.ConsumeRandomLengthString(256);
    const QString value = QString::fromUtf8(valueBytes.data(), qsizetype(valueBytes.size()));
    const int keyIndex = in.ConsumeIntegralInRange<int>(0, int(keys().size()) - 1);
    const std::string file = in.ConsumeRemainingBytesAsString();

    const QString path = folder->filePath(QStringLiteral("preferences.ini"));
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(file.data(), qint64(file.size()));
    }
    {
        platform::PreferencesStore store(path);
        if (!store.open())
            return 0;
        for (const QString &key : keys()) {
            if (const auto v = store.getString(key))
                static_cast<void>(v->trimmed());
            static_cast<void>(store.value(key));
        }
        if (!store.setString(keys().at(keyIndex), value))
            return 0;
        FUZZ_CHECK(store.getString(keys().at(keyIndex)) == value);
    }
    // Another window (or the next start) reads what was written.
    platform::PreferencesStore other(path);
    FUZZ_CHECK(other.open());
    FUZZ_CHECK(other.getString(keys().at(keyIndex)) == value);
    return 0;
}
