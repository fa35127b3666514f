/*
 * Implements ViewerSessionPlatform for the desktop app. Clipboard calls go straight to the
 * QGuiApplication clipboard, and file picking is delegated to the injected handler. Incoming-file
 * prompts and saves go through the remote file transfer helpers with the window's AppContext. Each
 * callback method calls done even when it cannot do the work.
 */
#include "ViewerDesktopPlatform.h"

#include "Core/AppContext.h"
#include "Features/Remote/Data/FileTransferSave.h"
#include "Shared/Widgets/ZunoToast.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zuno {

ViewerDesktopPlatform::ViewerDesktopPlatform(AppContext &context, PickHandler pickHandler)
    : m_context(&context)
    , m_pickHandler(std::move(pickHandler))
{
}

void ViewerDesktopPlatform::pickFile(std::function<void(std::optional<ViewerPickedFile>)> done)
{
    // Without a handler, the pick ends at once as cancelled (nullopt).
    if (!m_pickHandler) {
        done(std::nullopt);
        return;
    }
    m_pickHandler(std::move(done));
}

std::optional<QString> ViewerDesktopPlatform::clipboardText()
{
    // This check lets the class run in a process with only a QCoreApplication, where no clipboard
    // exists.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || !QGuiApplication::clipboard())
        return std::nullopt;
    const QString text = QGuiApplication::clipboard()->text();
    // A null string gives nullopt, while an empty non-null string is returned as is.
    if (text.isNull())
        return std::nullopt;
    return text;
}

void ViewerDesktopPlatform::setClipboardText(const QString &text)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::clipboard())
        QGuiApplication::clipboard()->setText(text);
}

void ViewerDesktopPlatform::promptIncomingFile(qint64 size, const QString &name,
                                               std::function<void(RemoteFileSaveDecision)> done)
{
    // m_context is a QPointer, so it becomes null once the AppContext is destroyed; done then gets
    // a default-constructed decision.
    if (!m_context) {
        done({});
        return;
    }
    RemoteFileTransfer::promptIncomingFile(m_context->toast(), size, name, {}, std::move(done));
}

void ViewerDesktopPlatform::saveDownloadedFile(const QString &name, const QByteArray &bytes,
                                               const std::optional<QString> &directory, SaveDone done)
{
    if (!m_context) {
        // Without the context, the save fails with no path and the error "window closed".
        done(std::nullopt, QStringLiteral("window closed"));
        return;
    }
    RemoteFileSavePlatform::saveDownloadedFile(name, bytes, directory, m_context, std::move(done));
}

} // namespace zuno
