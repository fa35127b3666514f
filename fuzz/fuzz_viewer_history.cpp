// The stored viewer history ("viewer_history", a JSON array text in the
// preferences): ViewerHistory loading any stored text, showing it for a
// search, adding a connection, and reading back what it saved.

#include "FuzzSupport.h"

#include "Features/Remote/Presentation/Viewer/ViewerHistory.h"
#include "platform/PreferencesStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

using namespace zuno;

namespace {
QTemporaryDir *folder = nullptr;
platform::PreferencesStore *store = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initQt();
    folder = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/zuno-fuzz-history-XXXXXX"));
    store = new platform::PreferencesStore(folder->filePath(QStringLiteral("preferences.ini")));
    FUZZ_CHECK(store->open());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return 0;
    FuzzedDataProvider in(data, size);
    const std::string search = in.ConsumeRandomLengthString(16);
    const bool addOne = in.ConsumeBool();
    const std::string stored = in.ConsumeRemainingBytesAsString();
    FUZZ_CHECK(store->setString(ViewerHistory::kPreferenceKey, QString::fromUtf8(stored.data(), qsizetype(stored.size()))));

    ViewerHistory history(*store);
    history.load();
    const QList<ViewerHistory::Shown> shown = history.shown(QString::fromUtf8(search.data(), qsizetype(search.size())));
    FUZZ_CHECK(shown.size() <= history.records().size());
    bool favourites = true;
    for (const ViewerHistory::Shown &s : shown) {
        FUZZ_CHECK(s.storedIndex >= 0 && s.storedIndex < history.records().size());
        FUZZ_CHECK(history.records().at(s.storedIndex) == s.record);
        // Favourites first.
        if (!s.record.isFavorite)
            favourites = false;
        else
            FUZZ_CHECK(favourites);
    }
    if (!history.records().isEmpty())
        history.toggleFavorite(0);
    if (addOne) {
        history.add(QStringLiteral("1234567"), QDateTime(QDate(2026, 12, 16), QTime(10, 30)));
        FUZZ_CHECK(history.records().size() <= ViewerHistory::kLimit);
        FUZZ_CHECK(history.records().first().code == QLatin1String("1234567"));
    }
    // What was saved reads back the same (texts with a lone surrogate cannot
    // be written as UTF-8 unchanged, so they are left out of this check).
    bool plain = true;
    for (const ViewerConnectionRecord &r : history.records())
        plain = plain && r.code.isValidUtf16() && r.name.isValidUtf16() && r.date.isValidUtf16();
    if (plain && history.save()) {
        ViewerHistory again(*store);
        again.load();
        FUZZ_CHECK(again.records() == history.records());
    }
    return 0;
}
