#pragma once

#include "Core/Di/ServiceLocator.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QQmlEngine;
class QQuickView;

namespace zuno {

namespace platform {
class BinaryMessenger;
class MultiWindowHost;
class PreferencesStore;
class SecureStore;
class UrlLauncher;
class WindowController;
} // namespace platform

class AdSettingsService;
class ApiBaseConfig;
class AppLocalizationService;
class AuthTokenStorage;
class ClientDiagnosticsReporter;
class SystemToastService;
class ViewerWindowChannel;
class ViewerSessionCommandBus;
class ZunoToast;

// What the runner hands to the application logic of one window.
struct AppEnvironment {
    QString windowId;
    QStringList arguments;        // entry-point arguments; ["multi_window", ...] for a detached window
    QString windowArgument;       // the argument text the window was created with (detached windows)
    QQuickView *view = nullptr;   // the window's view; the root is loaded into it
    platform::WindowController *window = nullptr;
    platform::BinaryMessenger *messenger = nullptr;
    platform::MultiWindowHost *multiWindow = nullptr;
    // Optional overrides (tests): preferences file, secure store.
    QString preferencesPath;
    std::shared_ptr<platform::SecureStore> secureStore;
    std::optional<QString> buildTimeBaseUrl; // replaces the value fixed at build time
    std::function<bool(const QUrl &)> urlOpener; // replaces the system's URL handler
};

// One application-logic instance: everything a window owns in memory — its
// registry, preference cache, token, toast state, localization and diagnostics.
// Nothing here is shared with other windows. Lives on the window's UI thread.
class AppContext : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *toast READ toastObject CONSTANT)
    Q_PROPERTY(QObject *localization READ localizationObject CONSTANT)
    Q_PROPERTY(QObject *window READ windowObject CONSTANT)
    Q_PROPERTY(QObject *ads READ adsObject CONSTANT)
    Q_PROPERTY(QObject *commandBus READ commandBusObject CONSTANT)
    Q_PROPERTY(bool footerVisible READ footerVisible WRITE setFooterVisible NOTIFY footerVisibleChanged)
    Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY loggedInChanged)
public:
    explicit AppContext(AppEnvironment environment, QObject *parent = nullptr);
    ~AppContext() override;

    const AppEnvironment &environment() const { return m_env; }
    platform::PreferencesStore &preferences() { return *m_preferences; }
    AuthTokenStorage &tokenStorage() { return *m_tokens; }
    ApiBaseConfig &apiBaseConfig() { return *m_apiBase; }
    ClientDiagnosticsReporter &diagnostics() { return *m_diagnostics; }
    ServiceLocator &serviceLocator() { return m_locator; }
    AppLocalizationService &localization() { return *m_localization; }
    ZunoToast &toast() { return *m_toast; }
    SystemToastService &systemToasts() { return *m_systemToasts; }
    QNetworkAccessManager &network() { return *m_network; }
    AdSettingsService &adSettings() { return *m_ads; }
    ViewerWindowChannel &viewerWindowChannel() { return *m_viewerWindows; }
    // Tab and window buttons' commands to the session panes of this window.
    ViewerSessionCommandBus &viewerCommandBus() { return *m_viewerCommands; }
    const platform::UrlLauncher &urlLauncher() const { return *m_urlLauncher; }

    // The window's footer switch: the viewer workspace hides the frame's footer.
    bool footerVisible() const { return m_footerVisible; }
    void setFooterVisible(bool visible);
    bool loggedIn() const;
    QObject *adsObject() const;
    QObject *commandBusObject() const;

    // Controllers of pages that QML opens; they live as long as `owner` (the page).
    // Page controllers are made by name from QML, so the core knows none of them.
    // A feature registers its factories from its own source file with a static
    // `ControllerRegistration`; a window may override one with registerController
    // (tests). The owner (usually the page item) owns the controller. Unknown
    // names give null and a warning.
    using ControllerFactory = std::function<QObject *(AppContext &, QObject *owner, const QVariantMap &args)>;
    struct ControllerRegistration {
        ControllerRegistration(const char *name, ControllerFactory factory);
    };
    void registerController(const QString &name, ControllerFactory factory);
    Q_INVOKABLE QObject *createController(const QString &name, QObject *owner, const QVariantMap &args = {});
    Q_INVOKABLE void copyText(const QString &text);

    QObject *toastObject() const;
    QObject *localizationObject() const;
    QObject *windowObject() const;

    // Loads a QML root into the window's view with the given initial properties.
    void showRoot(const QUrl &qml, const QVariantMap &properties);

    // The uncaught-error path of this window instance (exceptions that escaped an
    // event handler): logged as "Zuno bootstrap crashed", reported once the
    // reporter runs.
    void handleUncaughtError(const QString &error, const QString &stackTrace = {});

signals:
    void footerVisibleChanged();
    void loggedInChanged();

private:
    AppEnvironment m_env;
    std::unique_ptr<platform::PreferencesStore> m_preferences;
    std::shared_ptr<platform::SecureStore> m_secure;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<AuthTokenStorage> m_tokens;
    std::unique_ptr<ApiBaseConfig> m_apiBase;
    std::unique_ptr<ClientDiagnosticsReporter> m_diagnostics;
    std::unique_ptr<SystemToastService> m_systemToasts;
    std::unique_ptr<ZunoToast> m_toast;
    std::unique_ptr<AppLocalizationService> m_localization;
    std::unique_ptr<platform::UrlLauncher> m_urlLauncher;
    std::unique_ptr<AdSettingsService> m_ads;
    std::unique_ptr<ViewerWindowChannel> m_viewerWindows;
    std::unique_ptr<ViewerSessionCommandBus> m_viewerCommands;
    std::map<QString, ControllerFactory> m_controllers;
    bool m_footerVisible = true;
    ServiceLocator m_locator;
};

} // namespace zuno
