/*
 * Builds an HttpClient wired to the window's network manager, base-address config and token
 * storage.
 */
#include "ApiClient.h"

#include "Core/AppContext.h"

namespace zuno {

std::shared_ptr<HttpClient> ApiClient::create(AppContext &context)
{
    return std::make_shared<HttpClient>(context.network(), context.apiBaseConfig(), context.tokenStorage());
}

} // namespace zuno
