#pragma once

#include "ViewerSessionPlatform.h"

#include <QPointer>

namespace zuno {

class AppContext;

// The desktop behind a viewer session: the system clipboard, the window's
// confirmation modal for incoming files (no folder chooser: accepted files go
// to "ZunoTransfers" in the downloads folder). Picking a file is asked of the view through `pickHandler`
// (the pane's filePickRequested), since the dialog belongs to the QML side.
class ViewerDesktopPlatform : public ViewerSessionPlatform {
public:
    using PickHandler = std::function<void(std::function<void(std::optional<ViewerPickedFile>)>)>;

    ViewerDesktopPlatform(AppContext &context, PickHandler pickHandler);

    void pickFile(std::function<void(std::optional<ViewerPickedFile>)> done) override;
    std::optional<QString> clipboardText() override;
    void setClipboardText(const QString &text) override;
    void promptIncomingFile(qint64 size, const QString &name,
                            std::function<void(RemoteFileSaveDecision)> done) override;
    void saveDownloadedFile(const QString &name, const QByteArray &bytes, const std::optional<QString> &directory,
                            SaveDone done) override;

private:
    QPointer<AppContext> m_context;
    PickHandler m_pickHandler;
};

} // namespace zuno
