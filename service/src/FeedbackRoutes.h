#pragma once

#include "RouteGroup.h"

class Database;

// POST /api/feedback: stores the user's feedback (fields and the raw JSON).
class FeedbackRoutes : public RouteGroup
{
public:
    explicit FeedbackRoutes(Database &db) : m_db(db) {}
    void registerRoutes(Router &router) override;

private:
    Database &m_db;
};
