#pragma once

#include "Features/Remote/Data/FileTransfer.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace zuno {

class AppContext;

// A file the user picked: its name (no folder) and its bytes, none when they
// could not be read.
struct ViewerPickedFile {
    QString name;
    std::optional<QByteArray> bytes;
};

// What a viewer session needs of the desktop beside the network: the file
// picker, the text clipboard, the question about an incoming file and the
// place received files are written to. The real implementation is
// ViewerDesktopPlatform; tests supply their own. UI thread only.
class ViewerSessionPlatform {
public:
    virtual ~ViewerSessionPlatform() = default;

    // One file, or none when the user cancelled.
    virtual void pickFile(std::function<void(std::optional<ViewerPickedFile>)> done) = 0;
    // The plain-text clipboard; none when there is no text on it.
    virtual std::optional<QString> clipboardText() = 0;
    virtual void setClipboardText(const QString &text) = 0;
    virtual void promptIncomingFile(qint64 size, const QString &name,
                                    std::function<void(RemoteFileSaveDecision)> done) = 0;
    // Writes a received file (off the UI thread); `done` gets the full path, or
    // none when there was nowhere to write, and an error text when writing failed.
    using SaveDone = std::function<void(const std::optional<QString> &path, const QString &error)>;
    virtual void saveDownloadedFile(const QString &name, const QByteArray &bytes,
                                    const std::optional<QString> &directory, SaveDone done) = 0;
};

} // namespace zuno
