/*
 * Starts the desktop app. It installs log redaction, sets the Material style and the OpenGL
 * scene-graph backend, builds the application and parses the command line. If the override option
 * was given, it writes or clears the stored service-address override. It then opens the main
 * window and runs the event loop, so the override is stored before any window or network code
 * could read it.
 */
#include "RunnerApplication.h"

#include "Core/Network/ApiBaseConfig.h"
#include "platform/LogRedactor.h"
#include "platform/PreferencesStore.h"

#include <QCommandLineParser>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char **argv)
{
    zuno::platform::LogRedactor::install();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    zuno::runner::RunnerApplication app(argc, argv);
    app.setApplicationVersion(QStringLiteral(ZUNO_APP_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Zuno Desktop: share this computer's screen, or watch and control remote computers."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption baseUrl(QStringLiteral("set-api-base-url"),
                               QStringLiteral("Store URL as the service address override (preference "
                                              "zuno_api_base_url) before starting; an empty URL removes it."),
                               QStringLiteral("URL"));
    parser.addOption(baseUrl);
    // Exits the process on --help, --version or an unknown option, so the code below runs only on
    // a normal start.
    parser.process(app);

    if (parser.isSet(baseUrl)) {
        zuno::platform::PreferencesStore prefs;
        QString error;
        // A blank or whitespace-only value, e.g. "  ", trims to empty and removes the key instead
        // of storing it.
        const QString url = parser.value(baseUrl).trimmed();
        const bool ok = url.isEmpty() ? prefs.remove(zuno::ApiBaseConfig::kOverrideKey, &error)
                                      : prefs.setString(zuno::ApiBaseConfig::kOverrideKey, url, &error);
        if (!ok) {
            // A failed write ends the program with status 1 before any window opens.
            std::fprintf(stderr, "zuno-desktop: %s\n", qPrintable(error));
            return 1;
        }
    }

    // The main window has no entry-point arguments.
    app.windows().createWindow({}, {});
    return app.exec();
}
