/*
 * Builds one window's service graph and the by-name lookup of page-controller factories. The
 * constructor creates the preferences and secure store first, then services that take references
 * to them, such as token storage, API base, diagnostics, toasts and localization. Controllers are
 * looked up in window-level overrides first, then in the process-wide table that static
 * ControllerRegistration objects fill. Services are exposed to QML as plain QObject pointers, and
 * the root QML is loaded into the view.
 */
#include "AppContext.h"

#include "Core/Auth/AuthTokenStorage.h"
#include "Core/Services/AdSettingsService.h"
#include "Core/Diagnostics/ClientDiagnosticsReporter.h"
#include "Core/Localization/AppLocalizationService.h"
#include "Core/Network/ApiBaseConfig.h"
#include "Core/Services/SystemToastService.h"
#include "Features/Remote/Presentation/Viewer/ViewerSessionCommandBus.h"
#include "Features/Remote/Presentation/Windows/ViewerWindowChannel.h"
#include "Shared/Widgets/ZunoToast.h"
#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"
#include "platform/UrlLauncher.h"
#include "platform/WindowController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QQuickView>

Q_LOGGING_CATEGORY(lcBootstrap, "zuno.bootstrap")

namespace zuno {

AppContext::AppContext(AppEnvironment environment, QObject *parent)
    : QObject(parent), m_env(std::move(environment))
{
    m_preferences = std::make_unique<platform::PreferencesStore>(m_env.preferencesPath);
    // A secure store given in the environment replaces the keychain-backed default. The pointer is
    // shared, so the environment may keep a reference.
    m_secure = m_env.secureStore ? m_env.secureStore : std::make_shared<platform::KeychainSecureStore>();
    m_network = std::make_unique<QNetworkAccessManager>();
    m_tokens = std::make_unique<AuthTokenStorage>(*m_preferences, *m_secure);
    // An explicit base URL from the environment wins over the built-in build-time value.
    m_apiBase = std::make_unique<ApiBaseConfig>(
        *m_preferences, m_env.buildTimeBaseUrl.value_or(ApiBaseConfig::builtInBuildTimeBaseUrl()));
    m_diagnostics = std::make_unique<ClientDiagnosticsReporter>(*this);
    m_systemToasts = std::make_unique<SystemToastService>();
    m_toast = std::make_unique<ZunoToast>(*m_preferences, m_systemToasts.get());
    m_localization = std::make_unique<AppLocalizationService>(*this);
    m_urlLauncher = std::make_unique<platform::UrlLauncher>(m_env.urlOpener);
    m_ads = std::make_unique<AdSettingsService>(*this);
    m_viewerWindows = std::make_unique<ViewerWindowChannel>(*this);
    m_viewerCommands = std::make_unique<ViewerSessionCommandBus>();
    // Within this file, token changes are the only source of loggedInChanged.
    connect(m_tokens.get(), &AuthTokenStorage::accessTokenChanged, this, &AppContext::loggedInChanged);
}

void AppContext::setFooterVisible(bool visible)
{
    if (visible == m_footerVisible)
        return;
    m_footerVisible = visible;
    emit footerVisibleChanged();
}

bool AppContext::loggedIn() const
{
    return m_tokens->isLoggedIn();
}

void AppContext::registerController(const QString &name, ControllerFactory factory)
{
    // A later override under the same name replaces the earlier one.
    m_controllers.insert_or_assign(name, std::move(factory));
}

namespace {
// A function-local static, so registrations made while other files are statically initialized find
// the map already built, whatever order those files initialize in.
std::map<QString, AppContext::ControllerFactory> &registeredControllers()
{
    static std::map<QString, AppContext::ControllerFactory> factories;
    return factories;
}
} // namespace

AppContext::ControllerRegistration::ControllerRegistration(const char *name, ControllerFactory factory)
{
    // A later registration under the same name replaces the earlier one.
    registeredControllers().insert_or_assign(QString::fromLatin1(name), std::move(factory));
}

QObject *AppContext::createController(const QString &name, QObject *owner, const QVariantMap &args)
{
    // Window overrides are searched first, so a test can replace a registered factory.
    auto it = m_controllers.find(name);
    if (it == m_controllers.end()) {
        it = registeredControllers().find(name);
        if (it == registeredControllers().end()) {
            qCWarning(lcBootstrap) << "[App] no page controller named" << name;
            return nullptr;
        }
    }
    // The factory receives owner and args as given and decides the parent itself.
    return it->second(*this, owner, args);
}

void AppContext::copyText(const QString &text)
{
    // Copying is skipped when no clipboard object is returned.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QObject *AppContext::commandBusObject() const
{
    return m_viewerCommands.get();
}

QObject *AppContext::adsObject() const
{
    return m_ads.get();
}

AppContext::~AppContext()
{
    // Services may hold callbacks into the members below; drop them first.
    m_locator.clear();
}

QObject *AppContext::toastObject() const
{
    return m_toast.get();
}

QObject *AppContext::localizationObject() const
{
    return m_localization.get();
}

QObject *AppContext::windowObject() const
{
    return m_env.window;
}

// Without a view nothing is loaded. Properties are set before setSource so they apply to the root
// that this load creates.
void AppContext::showRoot(const QUrl &qml, const QVariantMap &properties)
{
    if (!m_env.view)
        return;
    m_env.view->setInitialProperties(properties);
    m_env.view->setSource(qml);
}

void AppContext::handleUncaughtError(const QString &error, const QString &stackTrace)
{
    // Always logged. The report is sent only once the reporter is initialized, so failures before
    // that are only logged.
    qCCritical(lcBootstrap).noquote() << "Zuno bootstrap crashed" << error << stackTrace;
    if (m_diagnostics->isInitialized())
        m_diagnostics->reportUncaught(error, stackTrace);
}

} // namespace zuno
