#pragma once

#include "ViewerSessionPlatform.h"

#include <QPointer>

namespace zuno {

class AppContext;

// The desktop behind a viewer session: the system clipboard, the window's
// confirmation modal for incoming files, the downloads folder ("ZunoTransfers")
// for received files. Picking a file is asked of the view through `pickHandler`
// (the pane's filePickRequested), since the dialog belongs to the QML side.
class ViewerDesktopPlatform : public ViewerSessionPlatform {
public:
    using PickHandler = std::function<void(std::function<void(std::optional<ViewerPickedFile>)>)>;

    ViewerDesktopPlatform(AppContext &context, PickHandler pickHandler);

    void pickFile(std::function<void(std::optional<ViewerPickedFile>)> done) override;
    std::optional<QString> clipboardText() override;
    void setClipboardText(const QString &text) override;
    void promptIncomingFile(qint64 size, const QString &name,
                            std::function<void(ViewerFileSaveDecision)> done) override;
    std::optional<QString> saveDownloadedFile(const QString &name, const QByteArray &bytes,
                                              const std::optional<QString> &directory, QString *error) override;

    // The acceptance question: "Karsi taraf size "name" dosyasini ..." with the size in KB.
    static QString incomingFileQuestion(qint64 size, const QString &name);
    // Writes into `directory`, or "ZunoTransfers" under `downloads` when none is
    // given; the name is made safe first. None when there is no folder at all.
    static std::optional<QString> saveInto(const QString &downloads, const QString &name, const QByteArray &bytes,
                                           const std::optional<QString> &directory, QString *error);

private:
    QPointer<AppContext> m_context;
    PickHandler m_pickHandler;
};

} // namespace zuno
