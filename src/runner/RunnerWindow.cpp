#include "RunnerWindow.h"

#include "GeneratedPluginRegistrant.h"

#include "main/ZunoAppEntry.h"
#include "platform/BinaryMessenger.h"
#include "platform/QuickWindowController.h"

#include <QQmlEngine>
#include <QQuickView>

namespace zuno::runner {

RunnerWindow::RunnerWindow(QString windowId, QStringList arguments, QString windowArgument, QObject *parent)
    : QObject(parent),
      m_id(std::move(windowId)),
      m_arguments(std::move(arguments)),
      m_windowArgument(std::move(windowArgument)),
      m_view(std::make_unique<QQuickView>())
{
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->setColor(Qt::black);
    m_controller = new platform::QuickWindowController(m_view.get(), this);
    m_messenger = new platform::BinaryMessenger(this);
    connect(m_controller, &platform::WindowController::closeRequested, this, [this]() { emit closed(m_id); });
}

RunnerWindow::~RunnerWindow()
{
    // The views go first (they only watch the controllers), then the application
    // logic closes its channels and connections while the messenger still exists.
    if (m_view)
        m_view->setSource(QUrl());
    m_app.reset();
    m_view.reset();
}

void RunnerWindow::start()
{
    GeneratedPluginRegistrant::registerPlugins(*this);
    AppEnvironment env;
    env.windowId = m_id;
    env.arguments = m_arguments;
    env.windowArgument = m_windowArgument;
    env.view = m_view.get();
    env.window = m_controller;
    env.messenger = m_messenger;
    env.preferencesPath = preferencesPath;
    env.multiWindow = multiWindow;
    m_app = startApp(std::move(env));
}

} // namespace zuno::runner
