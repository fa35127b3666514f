/*
 * Registers the "host" page controller, which creates a HostPageState parented to the owner. Its
 * arguments are ignored.
 */
#include "Features/Remote/RemoteControllers.h"

#include "Core/AppContext.h"
#include "Features/Remote/Presentation/Host/HostPageState.h"

namespace zuno {

void registerRemoteControllers(AppContext &context)
{
    context.registerController(QStringLiteral("host"), [](AppContext &ctx, QObject *owner, const QVariantMap &) {
        return new HostPageState(ctx, owner);
    });
}

} // namespace zuno
