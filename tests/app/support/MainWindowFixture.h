#pragma once

#include "TestSupport.h"

#include "platform/PreferencesStore.h"
#include "runner/RunnerWindow.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace zuno::test {

// A real main window of the runner, pointed at a fresh zuno-service through its
// own preferences file. Check ready() (QSKIP when the service is not built).
struct MainWindowFixture {
    ServiceProcess service;
    QTemporaryDir dir;
    std::unique_ptr<runner::RunnerWindow> window;

    bool ready() const { return service.ready(); }

    // Starts the window and waits for its root item; null when it never came.
    QObject *start(const QString &windowId = QStringLiteral("0"))
    {
        const QString prefs = dir.filePath(QStringLiteral("p.ini"));
        platform::PreferencesStore(prefs).setString(QStringLiteral("zuno_api_base_url"), service.baseUrl());
        window = std::make_unique<runner::RunnerWindow>(windowId, QStringList{}, QString());
        window->preferencesPath = prefs;
        window->start();
        if (!QTest::qWaitFor([this] { return window->view() && window->view()->rootObject(); }))
            return nullptr;
        return window->view()->rootObject();
    }
};

} // namespace zuno::test
