// Answers of the remote-session REST calls, decoded as the HTTP client does:
// the result records (strict: every key present with its type), the ICE
// configuration filter, the error body's "message", plus the two texts built
// from outside values (the normalised code and the refresh path).

#include "FuzzSupport.h"

#include "Core/Network/ApiError.h"
#include "Features/Remote/Data/CreateSessionResult.h"
#include "Features/Remote/Data/RefreshCredentialsResult.h"
#include "Features/Remote/Data/RemoteSignalingService.h"
#include "Features/Remote/Data/ValidateSessionResult.h"

using namespace zuno;

ZUNO_FUZZ_QT_ONLY()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return 0;
    const QByteArray raw = fuzz::bytes(data, size);
    // The body is decoded once and shared by every reader. When it is not an object, `o` is empty,
    // so every has_value check then expects no result.
    const QJsonValue body = fuzz::decodeBody(raw);
    const QJsonObject o = body.toObject();

    QString error;
    // A created result exists exactly when all three keys are strings, and a failure must leave an
    // error text.
    const auto created = CreateSessionResult::fromJson(body, &error);
    FUZZ_CHECK(created.has_value() == (o.value(QLatin1String("sessionId")).isString()
                                       && o.value(QLatin1String("code")).isString()
                                       && o.value(QLatin1String("password")).isString()));
    if (!created)
        FUZZ_CHECK(!error.isEmpty());
    const auto validated = ValidateSessionResult::fromJson(body);
    FUZZ_CHECK(validated.has_value()
               == (o.value(QLatin1String("sessionId")).isString() && o.value(QLatin1String("valid")).isBool()));
    const auto refreshed = RefreshCredentialsResult::fromJson(body);
    FUZZ_CHECK(refreshed.has_value()
               == (o.value(QLatin1String("code")).isString() && o.value(QLatin1String("password")).isString()));

    // A configuration is produced for any object body. The checks require that only "iceServers"
    // is kept, that each server has "urls" as a string or array, and that it carries at most
    // "username" and "credential" besides, each a non-empty string.
    const auto rtc = RemoteSignalingService::normalizeRtcConfiguration(body);
    FUZZ_CHECK(rtc.has_value() == body.isObject());
    if (rtc) {
        FUZZ_CHECK(rtc->keys() == QStringList{QStringLiteral("iceServers")});
        for (const QJsonValue &server : rtc->value(QLatin1String("iceServers")).toArray()) {
            const QJsonObject s = server.toObject();
            FUZZ_CHECK(s.value(QLatin1String("urls")).isString() || s.value(QLatin1String("urls")).isArray());
            for (const QString &key : s.keys()) {
                FUZZ_CHECK(key == QLatin1String("urls") || key == QLatin1String("username")
                           || key == QLatin1String("credential"));
                if (key != QLatin1String("urls"))
                    FUZZ_CHECK(s.value(key).isString() && !s.value(key).toString().isEmpty());
            }
        }
    }

    // A 400 status error carrying the arbitrary body, so that toString and messageOr read every
    // body shape; their results are not checked.
    ApiError apiError;
    apiError.kind = ApiError::Kind::Status;
    apiError.status = 400;
    apiError.body = body;
    static_cast<void>(apiError.toString());
    static_cast<void>(apiError.messageOr(QStringLiteral("fallback")));

    // Codes and session identifiers taken from the same bytes.
    const QString text = QString::fromUtf8(raw);
    // Whatever the input, the normalised code holds no whitespace.
    const QString code = RemoteSignalingService::normalizeCode(text);
    for (const QChar c : code)
        FUZZ_CHECK(!c.isSpace());
    const QString path = RemoteSignalingService::refreshPath(text);
    // The prefix and suffix are cut by length, and the session segment left between them must hold
    // no '/', '?' or '#', so it cannot change the path, query or fragment.
    const QString segment = path.mid(QStringLiteral("/api/remote/sessions/").size()).chopped(QStringLiteral("/refresh").size());
    FUZZ_CHECK(!segment.contains(QLatin1Char('/')) && !segment.contains(QLatin1Char('?'))
               && !segment.contains(QLatin1Char('#')));
    // A session identifier taken from a parsed result also goes through refreshPath.
    if (created)
        static_cast<void>(RemoteSignalingService::refreshPath(created->sessionId()));
    return 0;
}
