#pragma once

class Router;

// One area of the API (settings, feedback, remote sessions, ...). Adding an area
// means adding one RouteGroup and registering it in ZunoService.
class RouteGroup
{
public:
    virtual ~RouteGroup() = default;
    virtual void registerRoutes(Router &router) = 0;
};
