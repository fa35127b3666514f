#pragma once

#include "RouteGroup.h"

class Database;

// GET /api/settings/group/{name}: the group's settings as [{"key", "value"}] in seed order.
// The text "${SERVICE_URL}" in a value becomes this service's own address as the
// client reached it, so seed data can point at files served here (/static/...).
class SettingsRoutes : public RouteGroup
{
public:
    explicit SettingsRoutes(Database &db) : m_db(db) {}
    void registerRoutes(Router &router) override;

private:
    Database &m_db;
};
