#pragma once

#include <QString>

namespace zuno {

class MacosInputInjector;

// The host's input dispatch: decodes one input event from the viewer and hands
// it to the native injector. One per host window instance, on its UI thread;
// the injector must outlive the handler.
class InputHandler {
public:
    explicit InputHandler(MacosInputInjector &injector) : m_injector(injector) {}

    // Decodes and dispatches one event, synchronously. Text that is not a JSON
    // object, or an event with a field of the wrong JSON type, is logged as
    // "[InputHandler] Error: ..." and dropped; a message without "type" is
    // dropped silently.
    void handleMessage(const QString &text);

private:
    MacosInputInjector &m_injector;
};

} // namespace zuno
