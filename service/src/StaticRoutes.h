#pragma once

#include "RouteGroup.h"

// GET /static/{file}: small files bundled with the service (the sample ad image).
// Only names listed in the bundle are served; the path never reaches the file system.
class StaticRoutes : public RouteGroup
{
public:
    void registerRoutes(Router &router) override;
};
