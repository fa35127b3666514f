#pragma once

#include <QJsonObject>
#include <QString>

namespace zuno {

class InputHandler;
class MacosInputInjector;

// Turns one decoded input event into native injector calls. Positions stay
// fractions: the injector maps them onto the shared source.
class InputHandlerPlatformImpl {
private:
    friend class InputHandler;

    // Starts the accessibility check on the injector's first event (without
    // waiting for it), then makes the event's call; "mouseMoveRelative" and
    // unknown types make none. Returns false with `error` set when a field has
    // the wrong JSON type; nothing is injected then.
    static bool _injectMacos(const QJsonObject &event, MacosInputInjector &injector, QString *error);
};

} // namespace zuno
