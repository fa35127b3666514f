/*
 * Builds a per-test AppContext on a temporary preferences file, an in-memory secure store and a
 * fake multi-window host. The constructor can seed the stored viewer history before the context
 * opens the preferences, and every toast shown through the context is appended to a list that
 * tests read back through lastToast.
 */
#pragma once

// A window instance for the workspace tests: temporary preferences, toasts
// recorded, and a multi-window facility that records the windows it is asked
// to open (or refuses them).

#include "../support/TestSupport.h"

#include "Core/AppContext.h"
#include "Shared/Widgets/ZunoToast.h"
#include "platform/MultiWindowHost.h"
#include "platform/PreferencesStore.h"

#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>

namespace zuno::test {

class RecordingWindows : public platform::MultiWindowHost {
public:
    // When set, createWindow returns an empty id, and the detach code treats that as a window that
    // could not be opened.
    bool refuse = false;
    QStringList created; // argument texts

    QString createWindow(const QString &arguments) override
    {
        if (refuse)
            return {};
        created << arguments;
        // Window ids are "w1", "w2" and so on, numbered by how many windows have been recorded so
        // far.
        return QStringLiteral("w%1").arg(created.size());
    }
    void invokeOnOtherWindows(const QString &, const QString &, const QString &, const QVariant &,
                              std::function<void()> delivered) override
    {
        // No other windows exist, but the delivery callback still runs on a later event-loop turn,
        // so callers see it after their call returns.
        if (delivered)
            QTimer::singleShot(0, delivered);
    }
};

struct WorkspaceApp {
    // Members are destroyed in reverse order, so context goes before windows and dir; the
    // environment holds a raw pointer to windows, which must outlive the context.
    QTemporaryDir dir;
    RecordingWindows windows;
    std::unique_ptr<AppContext> context;
    QList<std::pair<QString, ToastType>> toasts;

    // `storedHistory`: the raw "viewer_history" text to start with.
    explicit WorkspaceApp(const std::optional<QString> &storedHistory = std::nullopt)
    {
        const QString prefs = dir.filePath(QStringLiteral("prefs.ini"));
        // The history is written through a separate store before AppContext opens the same file,
        // so the context reads it when it opens.
        if (storedHistory) {
            platform::PreferencesStore store(prefs);
            store.open();
            store.setString(QStringLiteral("viewer_history"), *storedHistory);
        }
        AppEnvironment env;
        env.preferencesPath = prefs;
        env.secureStore = std::make_shared<MemorySecureStore>();
        env.multiWindow = &windows;
        context = std::make_unique<AppContext>(env);
        // The context's preferences are opened here so that tests can read and write them at once.
        context->preferences().open();
        QObject::connect(&context->toast(), &ZunoToast::toastShown, context.get(),
                         [this](const QString &m, ToastType t) { toasts.append({m, t}); });
    }
    std::optional<std::pair<QString, ToastType>> lastToast() const
    {
        if (toasts.isEmpty())
            return std::nullopt;
        return toasts.last();
    }
};

} // namespace zuno::test
