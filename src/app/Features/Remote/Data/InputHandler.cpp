#include "InputHandler.h"

#include "InputHandlerPlatformImpl.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcInputHandler, "zuno.remote.input")
}

namespace zuno {

void InputHandler::handleMessage(const QString &text)
{
    // The error texts name what is wrong, never the message itself: it may
    // carry a typed character.
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    QString error;
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("not JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
    } else if (!doc.isObject()) {
        error = QStringLiteral("not a JSON object");
    } else {
        const QJsonObject event = doc.object();
        const QJsonValue type = event.value(QStringLiteral("type"));
        if (type.isUndefined())
            return;
        if (!type.isString())
            error = QStringLiteral("field \"type\" is not a text");
        else if (InputHandlerPlatformImpl::_injectMacos(event, m_injector, &error))
            return;
    }
    qCWarning(lcInputHandler).noquote() << QStringLiteral("[InputHandler] Error: ") + error;
}

} // namespace zuno
