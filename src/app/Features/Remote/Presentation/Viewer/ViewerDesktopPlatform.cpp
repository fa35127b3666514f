#include "ViewerDesktopPlatform.h"

#include "Core/AppContext.h"
#include "Features/Remote/Data/ViewerFileTransfer.h"
#include "Shared/Widgets/ZunoToast.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>

namespace zuno {

ViewerDesktopPlatform::ViewerDesktopPlatform(AppContext &context, PickHandler pickHandler)
    : m_context(&context)
    , m_pickHandler(std::move(pickHandler))
{
}

void ViewerDesktopPlatform::pickFile(std::function<void(std::optional<ViewerPickedFile>)> done)
{
    if (!m_pickHandler) {
        done(std::nullopt);
        return;
    }
    m_pickHandler(std::move(done));
}

std::optional<QString> ViewerDesktopPlatform::clipboardText()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || !QGuiApplication::clipboard())
        return std::nullopt;
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isNull())
        return std::nullopt;
    return text;
}

void ViewerDesktopPlatform::setClipboardText(const QString &text)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (app && QGuiApplication::clipboard())
        QGuiApplication::clipboard()->setText(text);
}

QString ViewerDesktopPlatform::incomingFileQuestion(qint64 size, const QString &name)
{
    return QStringLiteral("Karsi taraf size \"") + name + QStringLiteral("\" dosyasini gondermek istiyor.\nBoyut: ")
           + QString::number(double(size) / 1024.0, 'f', 1) + QStringLiteral(" KB\n\nKabul etmek ister misiniz?");
}

void ViewerDesktopPlatform::promptIncomingFile(qint64 size, const QString &name,
                                               std::function<void(ViewerFileSaveDecision)> done)
{
    if (!m_context) {
        done({});
        return;
    }
    // The modal has no folder chooser: an accepted file goes to the default folder.
    m_context->toast().confirm(
        QStringLiteral("Dosya Transferi"), incomingFileQuestion(size, name), QStringLiteral("file"),
        QStringLiteral("Kabul Et"), false,
        [done](std::optional<bool> answer) { done({answer.value_or(false), std::nullopt}); },
        QStringLiteral("Reddet"));
}

std::optional<QString> ViewerDesktopPlatform::saveInto(const QString &downloads, const QString &name,
                                                       const QByteArray &bytes,
                                                       const std::optional<QString> &directory, QString *error)
{
    QString folder;
    if (directory && !directory->trimmed().isEmpty()) {
        folder = *directory;
    } else {
        if (downloads.isEmpty())
            return std::nullopt;
        folder = QDir(downloads).filePath(QStringLiteral("ZunoTransfers"));
    }
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Klasor olusturulamadi");
        return std::nullopt;
    }
    const QString path = QDir(folder).filePath(ViewerFileTransfer::safeFileName(name));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return path;
}

std::optional<QString> ViewerDesktopPlatform::saveDownloadedFile(const QString &name, const QByteArray &bytes,
                                                                 const std::optional<QString> &directory,
                                                                 QString *error)
{
    return saveInto(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), name, bytes, directory,
                    error);
}

} // namespace zuno
