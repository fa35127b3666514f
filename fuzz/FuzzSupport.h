#pragma once

// Shared pieces of the fuzz targets: a quiet Qt application object, the body
// decoding of the HTTP client, and checks that end the run with a report.

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A property that must hold for every input; a failure is a finding like a crash.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// The start of a target that needs nothing but the application object.
#define ZUNO_FUZZ_QT_ONLY()                                                                        \
    extern "C" int LLVMFuzzerInitialize(int *, char ***)                                           \
    {                                                                                              \
        zuno::fuzz::initQt();                                                                      \
        return 0;                                                                                  \
    }

namespace zuno::fuzz {

// One application object for the process (QSettings, QStandardPaths, thread
// pools and queued calls want one) and no log output: logging every malformed
// input would make the runs slow and the reports unreadable.
inline void initQt()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "zuno-fuzz";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QCoreApplication(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The decoding of a response body declared as JSON, as HttpClient does it:
// a document, else a lone scalar, else the body as text.
inline QJsonValue decodeBody(const QByteArray &body)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error == QJsonParseError::NoError)
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + body + "]", &err);
    if (err.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return wrapped.array().at(0);
    return QString::fromUtf8(body);
}

// The object of a JSON text, or an empty object.
inline QJsonObject object(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// Limits libFuzzer's inputs to what a reader sees in one message; larger inputs
// only slow the run down.
constexpr size_t kMaxInput = 64 * 1024;

} // namespace zuno::fuzz
