/*
 * Turns client errors into POST requests to the diagnostics endpoint. init records the version and
 * connects a QML engine's warnings signal; onQmlWarnings and reportUncaught both funnel into
 * report, which throttles repeats, builds the body with buildBody and sends it through a new
 * ApiClient. The throttle remembers only the most recent report in m_lastKey and m_lastSent, so
 * two alternating messages are never dropped. The clock used by the throttle is replaceable
 * through setClock.
 */
#include "ClientDiagnosticsReporter.h"

#include "Core/AppContext.h"
#include "Core/Network/ApiClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QQmlEngine>

#ifndef ZUNO_APP_VERSION
// With neither macro defined by the build, the version reads "0.0.0+0".
#define ZUNO_APP_VERSION "0.0.0"
#endif
#ifndef ZUNO_BUILD_NUMBER
#define ZUNO_BUILD_NUMBER "0"
#endif

namespace zuno {

const QString ClientDiagnosticsReporter::kUiErrorMarker = QStringLiteral("uiToolkitError");

ClientDiagnosticsReporter::ClientDiagnosticsReporter(AppContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
}

QString ClientDiagnosticsReporter::platformName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QStringLiteral("unknown");
#endif
}

QString ClientDiagnosticsReporter::currentAppVersion()
{
    const QString version = QStringLiteral(ZUNO_APP_VERSION);
    const QString build = QStringLiteral(ZUNO_BUILD_NUMBER);
    // Either part defined as empty gives "unknown"; otherwise version 1.4.2 with build 57 gives
    // "1.4.2+57".
    if (version.isEmpty() || build.isEmpty())
        return QStringLiteral("unknown");
    return version + QLatin1Char('+') + build;
}

void ClientDiagnosticsReporter::init(QQmlEngine *engine)
{
    // A second init is ignored entirely, including its engine; engines that come later must go
    // through attachEngine.
    if (m_initialized)
        return;
    m_initialized = true;
    m_appVersion = currentAppVersion();
    attachEngine(engine);
}

void ClientDiagnosticsReporter::attachEngine(QQmlEngine *engine)
{
    // Engines passed before init are ignored, because m_initialized gates them.
    if (!engine || !m_initialized)
        return;
    // QQmlEngine keeps printing its warnings (the previous handler) as long as
    // outputWarningsToStandardError stays on; we only add the report.
    connect(engine, &QQmlEngine::warnings, this, &ClientDiagnosticsReporter::onQmlWarnings, Qt::UniqueConnection);
}

void ClientDiagnosticsReporter::onQmlWarnings(const QList<QQmlError> &warnings)
{
    for (const QQmlError &w : warnings) {
        // Only warning, critical and fatal messages are reported; each goes through report's
        // throttle on its own.
        if (w.messageType() != QtCriticalMsg && w.messageType() != QtFatalMsg && w.messageType() != QtWarningMsg)
            continue;
        report({{QStringLiteral("library"), QStringLiteral("qml")}, {kUiErrorMarker, true}}, QStringLiteral("error"),
               w.toString());
    }
}

void ClientDiagnosticsReporter::reportUncaught(const QString &error, const QString &stackTrace)
{
    // An empty stack trace is sent as JSON null rather than as an empty string.
    report({{QStringLiteral("zoneError"), true}}, QStringLiteral("error"), error,
           stackTrace.isEmpty() ? std::nullopt : std::optional<QString>(stackTrace));
}

QJsonObject ClientDiagnosticsReporter::buildBody(const Context &context, const QString &level, const QString &message,
                                                 const std::optional<QString> &stackTrace, bool *ok) const
{
    *ok = true;
    QString msg = message;
    // Lengths count UTF-16 code units: a 9000-unit message keeps its first 8000 plus the ellipsis,
    // 8001 units in all.
    if (msg.size() > kMaxMessage)
        msg = msg.left(kMaxMessage) + QStringLiteral("…");
    QJsonValue stack = QJsonValue::Null;
    if (stackTrace) {
        QString s = *stackTrace;
        if (s.size() > kMaxStack)
            s = s.left(kMaxStack) + QStringLiteral("…");
        stack = s;
    }
    // Caller's entries keep their order; appVersion and platform come last and
    // replace entries of the same name. QJsonObject sorts keys, so the text is
    // written by hand to keep the order.
    QByteArray ctx = "{";
    bool first = true;
    auto append = [&](const QString &key, const QJsonValue &value) {
        if (!first)
            ctx += ',';
        first = false;
        // The key is encoded as a one-element array and the brackets are stripped, which yields a
        // correctly escaped JSON string: ["a\"b"] becomes "a\"b". The value is encoded the same
        // way.
        ctx += QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        ctx += ':';
        ctx += QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    };
    for (const auto &[key, value] : context) {
        // Caller entries with these names are skipped so each name appears once, at the end.
        if (key == QLatin1String("appVersion") || key == QLatin1String("platform"))
            continue;
        const QJsonValue jv = QJsonValue::fromVariant(value);
        // Undefined, or null coming from a valid non-null variant, means fromVariant could not
        // convert the value, and the whole report is dropped.
        if (jv.isUndefined() || (jv.isNull() && value.isValid() && !value.isNull())) {
            *ok = false; // not encodable: the report is dropped
            return {};
        }
        append(key, jv);
    }
    // Written as null until init has set the version.
    append(QStringLiteral("appVersion"), m_appVersion ? QJsonValue(*m_appVersion) : QJsonValue(QJsonValue::Null));
    append(QStringLiteral("platform"), platformName());
    ctx += '}';

    QJsonObject body;
    body.insert(QStringLiteral("source"), QStringLiteral("zuno-desktop"));
    body.insert(QStringLiteral("level"), level);
    body.insert(QStringLiteral("message"), msg);
    body.insert(QStringLiteral("stackTrace"), stack);
    // The context travels as a JSON string inside the body, not as a nested object.
    body.insert(QStringLiteral("contextJson"), QString::fromUtf8(ctx));
    return body;
}

void ClientDiagnosticsReporter::report(const Context &context, const QString &level, const QString &message,
                                       const std::optional<QString> &stackTrace, std::function<void()> done)
{
    auto finish = [done]() {
        if (done)
            done();
    };
    // Empty or whitespace-only messages are skipped; done still runs.
    if (message.trimmed().isEmpty()) {
        finish();
        return;
    }
    const QString key = level + QLatin1Char('|') + message;
    const QDateTime now = m_clock();
    // With 4000 ms: the same level and message at t=0 and t=3999 ms drops the second, while t=4000
    // ms is sent. A dropped report does not move m_lastSent, so the window counts from the last
    // one sent.
    if (m_lastKey && *m_lastKey == key && m_lastSent.msecsTo(now) < kThrottleMs) {
        finish();
        return;
    }
    m_lastKey = key;
    // Recorded before the body is built, so a report that turns out unencodable still starts the
    // throttle window.
    m_lastSent = now;

    bool ok = false;
    const QJsonObject body = buildBody(context, level, message, stackTrace, &ok);
    if (!ok) {
        finish();
        return;
    }
    // A new client is created for every report, and the request result is ignored; done runs once
    // the callback fires.
    auto client = ApiClient::create(m_context);
    // Every failure of the request is swallowed: the reporter never reports itself.
    client->post(QStringLiteral("/api/diagnostics/client-log"), body, this,
                 [client, finish](const HttpResult &) { finish(); });
}

} // namespace zuno
