/*
 * Defines the service's logging categories, each enabled from info level upward by default, so
 * debug output stays off unless logging rules turn it on.
 */
#include "LogCategories.h"

Q_LOGGING_CATEGORY(lcHttp, "zuno.service.http", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDb, "zuno.service.db", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRemote, "zuno.service.remote", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSignaling, "zuno.service.signaling", QtInfoMsg)
Q_LOGGING_CATEGORY(lcService, "zuno.service", QtInfoMsg)
