#include "InputHandlerPlatformImpl.h"

#include "InputEvent.h"
#include "Native/MacosInputInjector.h"

namespace zuno {

bool InputHandlerPlatformImpl::_injectMacos(const QJsonObject &json, MacosInputInjector &injector, QString *error)
{
    injector.startAccessibilityCheckOnce();

    const std::optional<InputEvent> decoded = InputEvent::fromJson(json, error);
    if (!decoded)
        return false;
    const InputEvent &e = *decoded;

    if (e.type == u"mouseMove")
        injector.mouseMove(e.x, e.y);
    else if (e.type == u"mouseDown")
        injector.mouseDown(e.button, e.x, e.y);
    else if (e.type == u"mouseUp")
        injector.mouseUp(e.button, e.x, e.y);
    else if (e.type == u"scroll")
        injector.scroll(e.dx, e.dy);
    else if (e.type == u"keyDown")
        injector.keyDown(e.key, e.alt, e.ctrl, e.keyCode, e.shift);
    else if (e.type == u"keyUp")
        injector.keyUp(e.key, e.keyCode);
    else if (e.type == u"cursorVisibility")
        injector.setCursorVisible(e.visible);
    // Anything else, "mouseMoveRelative" included, has no effect on the host.
    return true;
}

} // namespace zuno
