#pragma once

// The viewer's desktop in the end-to-end tests: the real one (confirmation
// modal for incoming files, saving under the downloads folder), except for two
// things a single X display cannot give a second computer: its own text
// clipboard (host and viewer would otherwise share one) and the file the user
// picks in the system's dialog.

#include "Features/Remote/Presentation/Viewer/ViewerDesktopPlatform.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace zuno::test {

// What every viewer window of the viewer's computer shares.
struct E2eViewerComputer {
    std::optional<QString> clipboard;
    // The file the user chooses next (a local path); empty: the dialog is cancelled.
    QString nextPick;
    int picks = 0;
};

class E2eViewerPlatform : public ViewerDesktopPlatform {
public:
    E2eViewerPlatform(AppContext &context, std::shared_ptr<E2eViewerComputer> computer)
        : ViewerDesktopPlatform(context, {}), m_computer(std::move(computer))
    {
    }

    void pickFile(std::function<void(std::optional<ViewerPickedFile>)> done) override
    {
        ++m_computer->picks;
        const QString path = m_computer->nextPick;
        if (path.isEmpty())
            return done(std::nullopt);
        QFile file(path);
        ViewerPickedFile picked{QFileInfo(path).fileName(), std::nullopt};
        if (file.open(QIODevice::ReadOnly))
            picked.bytes = file.readAll();
        done(picked);
    }
    std::optional<QString> clipboardText() override { return m_computer->clipboard; }
    void setClipboardText(const QString &text) override { m_computer->clipboard = text; }

private:
    std::shared_ptr<E2eViewerComputer> m_computer;
};

} // namespace zuno::test
