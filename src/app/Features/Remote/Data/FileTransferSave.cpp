/*
 * Turns received bytes into a file on disk. saveDownloadedFile captures its arguments into a task
 * on the global thread pool, which runs writeFile and then posts the path or error back to the
 * application object's thread. There `done` runs only if `context` still exists. writeFile picks
 * the folder (the chosen directory, or the transfers subfolder of the downloads folder), creates
 * it, and writes the sanitized name through QSaveFile.
 */
#include "FileTransferSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

namespace zuno {

// Each listed character, each control character below 0x20 and DEL (0x7f) becomes '_', so
// "a/b:c.txt" gives "a_b_c.txt".
QString RemoteFileSavePlatform::safeFileName(const QString &name)
{
    static const QString unsafe = QStringLiteral("\\/:*?\"<>|");
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        out.append(unsafe.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f ? QLatin1Char('_') : c);
    // Checked after replacement; kept as is, "." or ".." would name the folder itself or its
    // parent.
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return QStringLiteral("dosya.bin");
    return out;
}

std::optional<QString> RemoteFileSavePlatform::systemDownloadsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

// Returns nullopt without touching `error` when no downloads folder is known, so an empty error
// tells that case apart; `error` must be non-null for the failure paths.
std::optional<QString> RemoteFileSavePlatform::writeFile(const QString &name, const QByteArray &bytes,
                                                         const std::optional<QString> &directory,
                                                         const std::optional<QString> &downloadsFolder, QString *error)
{
    QString folder;
    // A whitespace-only directory counts as none and falls back to the downloads folder.
    if (directory && !directory->trimmed().isEmpty()) {
        folder = *directory;
    } else {
        // The system is queried only when the caller passed no downloads folder.
        const std::optional<QString> downloads = downloadsFolder ? downloadsFolder : systemDownloadsFolder();
        if (!downloads || downloads->trimmed().isEmpty())
            return std::nullopt;
        folder = QDir(*downloads).filePath(transfersFolderName());
    }
    // mkpath also succeeds when the folder already exists and creates missing parents.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Klasor olusturulamadi: ") + folder;
        return std::nullopt;
    }
    const QString path = QDir(folder).filePath(safeFileName(name));
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit, so a failed open or short write leaves any
    // existing file untouched; the short-circuit skips the later steps after the first failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return std::nullopt;
    }
    return path;
}

void RemoteFileSavePlatform::saveDownloadedFile(const QString &name, const QByteArray &bytes,
                                                const std::optional<QString> &directory, QObject *context,
                                                SaveDone done, const std::optional<QString> &downloadsFolder)
{
    // Up to 80 MiB: written on a pool thread so the UI thread never waits for the disk.
    QPointer<QObject> guard(context);
    // Everything is captured by value because this call returns before the task runs; `guard` is
    // only read later on the application thread.
    QThreadPool::globalInstance()->start([name, bytes, directory, downloadsFolder, guard, done]() {
        QString error;
        const std::optional<QString> path = writeFile(name, bytes, directory, downloadsFolder, &error);
        // Back on the application thread, where `context` lives and may be checked.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, path, error]() {
                // `guard` is null if `context` was destroyed while the write ran, and an empty
                // `done` is skipped.
                if (guard && done)
                    done(path, error);
            },
            Qt::QueuedConnection);
    });
}

} // namespace zuno
