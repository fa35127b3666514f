#pragma once

#include "HttpClient.h"

#include <memory>

namespace zuno {

class AppContext;

// Makes the HTTP clients of a window instance. Every client reads the base
// address and the token afresh for each request, so a long-lived client follows
// a changed override or a login.
class ApiClient {
public:
    static std::shared_ptr<HttpClient> create(AppContext &context);
};

} // namespace zuno
