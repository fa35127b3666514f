#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zuno {

// Writes received files to disk, off the UI thread.
class RemoteFileSavePlatform {
public:
    // Path, or none when there was nowhere to write; `error` is set when writing failed.
    using SaveDone = std::function<void(const std::optional<QString> &path, const QString &error)>;

    // Writes `bytes` as `name` (made safe) into `directory`, or, when none or blank,
    // into "ZunoTransfers" under `downloadsFolder` (the system's downloads folder
    // when none). An existing file of that name is replaced. `done` runs on
    // the application thread while `context` (an object of that thread) lives.
    static void saveDownloadedFile(const QString &name, const QByteArray &bytes,
                                   const std::optional<QString> &directory, QObject *context, SaveDone done,
                                   const std::optional<QString> &downloadsFolder = std::nullopt);

    // The same, synchronously (the worker of the above).
    static std::optional<QString> writeFile(const QString &name, const QByteArray &bytes,
                                            const std::optional<QString> &directory,
                                            const std::optional<QString> &downloadsFolder, QString *error);

    // The system's downloads folder; none when unknown.
    static std::optional<QString> systemDownloadsFolder();

    // Replaces \ / : * ? " < > | by "_" (and control characters, which no file
    // system wants); a name that is then empty, "." or ".." becomes "dosya.bin".
    static QString safeFileName(const QString &name);

    static QString transfersFolderName() { return QStringLiteral("ZunoTransfers"); }
};

} // namespace zuno
