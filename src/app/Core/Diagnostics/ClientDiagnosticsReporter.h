#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QQmlError>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

class QQmlEngine;

namespace zuno {

class AppContext;

// Sends error and warning reports of the client to the service. One per window
// instance. A report never fails towards its caller; identical reports (same
// level and message) within 4 seconds are dropped.
class ClientDiagnosticsReporter : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kThrottleMs = 4000;
    static constexpr int kMaxMessage = 8000;
    static constexpr int kMaxStack = 16000;
    // Marker entry flagging an error reported by the UI toolkit.
    static const QString kUiErrorMarker;

    using Context = QList<std::pair<QString, QVariant>>; // ordered entries
    using Clock = std::function<QDateTime()>;

    explicit ClientDiagnosticsReporter(AppContext &context, QObject *parent = nullptr);

    // Runs once; sets the version and hooks into the UI toolkit's error path of
    // `engine` (when given) and the window's uncaught-error path.
    void init(QQmlEngine *engine = nullptr);
    bool isInitialized() const { return m_initialized; }
    // Hooks a QML engine created after init (the runner makes it per window).
    void attachEngine(QQmlEngine *engine);

    // `done` runs when the request has finished or was skipped.
    void report(const Context &context, const QString &level, const QString &message,
                const std::optional<QString> &stackTrace = std::nullopt, std::function<void()> done = {});

    // The uncaught-error path: reported with {"zoneError": true}.
    void reportUncaught(const QString &error, const QString &stackTrace = {});

    std::optional<QString> appVersion() const { return m_appVersion; }
    static QString platformName();
    static QString currentAppVersion();

    // Builds the request body (exposed for tests).
    QJsonObject buildBody(const Context &context, const QString &level, const QString &message,
                          const std::optional<QString> &stackTrace, bool *ok) const;

    void setClock(Clock clock) { m_clock = std::move(clock); }

private:
    void onQmlWarnings(const QList<QQmlError> &warnings);

    AppContext &m_context;
    bool m_initialized = false;
    std::optional<QString> m_appVersion;
    std::optional<QString> m_lastKey;
    QDateTime m_lastSent = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    Clock m_clock;
};

} // namespace zuno
