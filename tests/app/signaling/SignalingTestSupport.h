#pragma once

// Helpers shared by the signaling tests: an AppContext without keychain, a log
// collector and the development service on a free loopback port.

#include "Core/AppContext.h"
#include "Core/Network/ApiBaseConfig.h"
#include "main/MainEntry.h"
#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"

#include <QHash>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace zuno::test {

// The keychain is not needed here: an empty store that answers at once.
class MemorySecureStore : public platform::SecureStore {
public:
    void read(const QString &key, ReadCallback done) override
    {
        const auto it = m_values.constFind(key);
        done(it == m_values.cend() ? ReadResult{Status::NotFound, {}, {}} : ReadResult{Status::Ok, *it, {}});
    }
    void write(const QString &key, const QString &value, WriteCallback done) override
    {
        m_values.insert(key, value);
        done(Status::Ok, {});
    }
    void remove(const QString &key, WriteCallback done) override
    {
        m_values.remove(key);
        done(Status::Ok, {});
    }

private:
    QHash<QString, QString> m_values;
};

// A window instance whose API base address is `baseUrl`, with its registry
// filled as at start-up (one RemoteSignalingService and one HostSessionTokens
// per window).
inline std::unique_ptr<AppContext> makeContext(const QTemporaryDir &dir, const QString &baseUrl)
{
    AppEnvironment env;
    env.preferencesPath = dir.filePath(QStringLiteral("prefs.ini"));
    env.secureStore = std::make_shared<MemorySecureStore>();
    auto context = std::make_unique<AppContext>(env);
    QString error;
    if (!context->apiBaseConfig().init(&error))
        qFatal("preferences: %s", qPrintable(error));
    context->preferences().setString(ApiBaseConfig::kOverrideKey, baseUrl);
    MainEntry::setupDependencies(*context);
    return context;
}

// Collects the lines of the signaling log category while it lives.
class LogCollector {
public:
    LogCollector()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("zuno.remote.signaling.debug=true"));
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCollector::handle);
    }
    ~LogCollector()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    const QStringList &lines() const { return m_lines; }
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &l : m_lines)
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }
    void clear() { m_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
    {
        if (s_current && ctx.category && qstrcmp(ctx.category, "zuno.remote.signaling") == 0)
            s_current->m_lines << msg;
        if (s_current && s_current->m_previous)
            s_current->m_previous(type, ctx, msg);
    }

    static inline LogCollector *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

// zuno-service on 127.0.0.1 with a port of its own choosing and a fresh database.
class ServiceProcess {
public:
    ~ServiceProcess() { stop(); }

    bool start(const QStringList &extraArguments = {})
    {
        const QString bin = qEnvironmentVariable("ZUNO_SERVICE_BIN");
        if (bin.isEmpty()) {
            qWarning("ZUNO_SERVICE_BIN is not set");
            return false;
        }
        m_process.setProgram(bin);
        m_process.setArguments(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                           QStringLiteral("--db"), m_dir.filePath(QStringLiteral("service.db"))} +
                               extraArguments);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
        QByteArray output;
        while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(30000)) {
            output += m_process.readAll();
            const auto match = listening.match(QString::fromUtf8(output));
            if (match.hasMatch()) {
                m_baseUrl = match.captured(1);
                // Keep draining the output so the service never blocks on a full pipe.
                QObject::connect(&m_process, &QProcess::readyRead, &m_process,
                                 [this]() { m_output += m_process.readAll(); });
                return true;
            }
        }
        qWarning("zuno-service did not start: %s", output.constData());
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    const QString &baseUrl() const { return m_baseUrl; }
    QByteArray output() const { return m_output; }
    const QTemporaryDir &dir() const { return m_dir; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_baseUrl;
    QByteArray m_output;
};

} // namespace zuno::test
