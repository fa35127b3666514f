/*
 * Runs the start-up of one window instance in two phases. The first phase runs synchronously: it
 * detects a detached viewer and sets up the native window. The second phase runs inside the token
 * storage's completion callback and covers the API base address, diagnostics, the service registry
 * and the root QML. Every step runs inside `guarded`, so any exception goes to `fail`. `fail`
 * reports the error to diagnostics and, only once that report completes, shows the error screen
 * and runs `done`. QPointer guards make each callback do nothing if the context has been destroyed
 * in the meantime.
 */
#include "MainEntry.h"

#include "App/ZunoAppState.h"
#include "Core/AppContext.h"
#include "Core/Auth/AuthTokenStorage.h"
#include "Core/Diagnostics/ClientDiagnosticsReporter.h"
#include "Core/Network/ApiBaseConfig.h"
#include "Core/Network/ApiClient.h"
#include "Features/Remote/Data/HostSessionTokens.h"
#include "Features/Remote/Data/RemoteSignalingService.h"
#include "Features/Remote/Presentation/Windows/ViewerWindowBridge.h"
#include "platform/WindowController.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>

#include <exception>

namespace zuno {

namespace {

// Keeps the message both as QString and as UTF-8 bytes, so `what()` returns a pointer that lives
// as long as the exception itself.
class StartupFailure : public std::exception {
public:
    // `m_utf8` is built from `m_message`, which works only because `m_message` is declared first
    // and members initialise in declaration order.
    explicit StartupFailure(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString &message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

// `done` still runs on failure, but only after the error screen is shown, so the caller learns
// that start-up has ended either way.
void fail(AppContext &context, const QString &error, const std::function<void()> &done)
{
    QPointer<AppContext> guard(&context);
    context.diagnostics().report({{QStringLiteral("stage"), QStringLiteral("main-bootstrap")}}, QStringLiteral("error"),
                                 QStringLiteral("Bootstrap failed: ") + error, QStringLiteral("MainEntry::bootstrap"),
                                 [guard, error, done]() {
                                     if (!guard)
                                         return;
                                     MainEntry::showStartupError(*guard, error);
                                     if (done)
                                         done();
                                 });
}

// Runs `step`, turning any exception into the start-up failure path.
template<typename Step>
bool guarded(AppContext &context, const std::function<void()> &done, Step &&step)
{
    try {
        step();
        return true;
    } catch (const StartupFailure &e) {
        // Caught before `std::exception` so the QString message is used directly instead of going
        // through UTF-8 and back.
        fail(context, e.message(), done);
    } catch (const std::exception &e) {
        fail(context, QString::fromUtf8(e.what()), done);
    } catch (...) {
        fail(context, QStringLiteral("unknown error"), done);
    }
    // False tells the caller to stop its sequence; `fail` has already taken over the error path.
    return false;
}

} // namespace

const QUrl MainEntry::kRootQml(QStringLiteral("qrc:/Zuno/App/ZunoApp.qml"));
const QUrl MainEntry::kStartupErrorQml(QStringLiteral("qrc:/Zuno/main/StartupErrorApp.qml"));

std::optional<ViewerDetachedWindowContext> MainEntry::parseDetachedWindowContext(const QStringList &arguments,
                                                                                const QString &windowId,
                                                                                const QString &windowArgument)
{
    // Only argument lists starting with "multi_window", as `MultiWindowHost::createWindow` starts
    // them, can be detached viewers; any other window is the main window.
    if (arguments.isEmpty() || arguments.first() != QLatin1String("multi_window"))
        return std::nullopt;
    const auto session = ViewerWindowBridge::parseSessionFromArguments(windowArgument);
    // A window argument that does not parse as a session also falls back to the main window rather
    // than failing.
    if (!session)
        return std::nullopt;
    return ViewerDetachedWindowContext{windowId, *session};
}

void MainEntry::initDesktopWindow(AppContext &context, bool isDetachedViewer)
{
    platform::WindowController *window = context.environment().window;
    // Thrown inside `bootstrap`'s first guarded phase, so a missing window ends on the error
    // screen.
    if (!window)
        throw StartupFailure(QStringLiteral("No native window to set up"));
    window->setFrameless(true);
    window->setTitle(isDetachedViewer ? QStringLiteral("Zuno Viewer") : QStringLiteral("Zuno Desktop"));
    platform::WindowController::Options options;
    // The detached viewer gets 1280x800 with a 1024x640 minimum; the main window gets 1280x720
    // with an 800x600 minimum.
    options.size = isDetachedViewer ? QSize(1280, 800) : QSize(1280, 720);
    options.minimumSize = isDetachedViewer ? QSize(1024, 640) : QSize(800, 600);
    options.center = true;
    options.backgroundColor = Qt::black;
    options.skipTaskbar = false;
    options.titleBarHidden = true;
    options.windowButtonsVisible = false;
    // The ready callback arrives later from the controller, and the guard skips showing a
    // controller that was destroyed first.
    QPointer<platform::WindowController> guard(window);
    window->waitUntilReadyToShow(options, [guard]() {
        if (!guard)
            return;
        guard->show();
        guard->focus();
    });
}

void MainEntry::setupDependencies(AppContext &context)
{
    ServiceLocator &locator = context.serviceLocator();
    AppContext *ctx = &context;
    // Each factory captures the context pointer and resolves its dependencies from the same
    // locator, so the signaling service shares the window's single HostSessionTokens instance.
    locator.registerLazySingleton<HttpClient>([ctx]() { return ApiClient::create(*ctx); });
    // Host tokens of the sessions this window created: filled by the service,
    // read by every signaling channel of the window.
    locator.registerLazySingleton<HostSessionTokens>([]() { return std::make_shared<HostSessionTokens>(); });
    locator.registerLazySingleton<RemoteSignalingService>([ctx]() {
        return std::make_shared<RemoteSignalingService>(ctx->serviceLocator().get<HttpClient>(),
                                                        ctx->serviceLocator().get<HostSessionTokens>());
    });
}

void MainEntry::showStartupError(AppContext &context, const QString &message)
{
    context.showRoot(kStartupErrorQml, {{QStringLiteral("message"), message}});
}

void MainEntry::bootstrap(AppContext &context, std::function<void()> done)
{
    // Step 1, binding to the toolkit, is the QGuiApplication the runner made.
    std::optional<ViewerDetachedWindowContext> detached;
    const AppEnvironment &env = context.environment();
    // If the first phase fails, token storage is never initialised and the error path has already
    // been started.
    if (!guarded(context, done, [&] {
            detached = parseDetachedWindowContext(env.arguments, env.windowId, env.windowArgument);
            initDesktopWindow(context, detached.has_value());
        }))
        return;

    QPointer<AppContext> guard(&context);
    // The callback's text is empty on success; any other text is turned into a StartupFailure
    // below.
    context.tokenStorage().init([guard, detached, done](const QString &error) {
        if (!guard)
            return;
        AppContext &ctx = *guard;
        // Every remaining step runs in one guarded block, so a throw from any of them skips the
        // rest, including `done`.
        guarded(ctx, done, [&] {
            if (!error.isEmpty())
                throw StartupFailure(error);
            QString baseError;
            if (!ctx.apiBaseConfig().init(&baseError))
                throw StartupFailure(baseError);
            QQuickView *view = ctx.environment().view;
            // Diagnostics get a null engine when the runner supplied no view.
            ctx.diagnostics().init(view ? view->engine() : nullptr);
            setupDependencies(ctx);
            QVariantMap props{{QStringLiteral("app"), QVariant::fromValue<QObject *>(&ctx)}};
            // Parented to the context, so the app state is destroyed together with the window
            // instance.
            auto *state = new ZunoAppState(ctx, detached, &ctx);
            props.insert(QStringLiteral("appState"), QVariant::fromValue<QObject *>(state));
            ctx.showRoot(kRootQml, props);
            // QML load errors do not throw. They show up as the view's Error status, so they are
            // joined one per line and rethrown, which replaces the broken root with the error
            // screen.
            if (view && view->status() == QQuickView::Error) {
                QStringList errors;
                for (const QQmlError &e : view->errors())
                    errors << e.toString();
                throw StartupFailure(errors.join(QLatin1Char('\n')));
            }
            // Reached only when the root was shown without a QML error.
            if (done)
                done();
        });
    });
}

} // namespace zuno
