#pragma once

#include "RouteGroup.h"

class Database;

// POST /api/diagnostics/client-log: stores a client's error or warning report.
class DiagnosticsRoutes : public RouteGroup
{
public:
    explicit DiagnosticsRoutes(Database &db) : m_db(db) {}
    void registerRoutes(Router &router) override;

private:
    Database &m_db;
};
