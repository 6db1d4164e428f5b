#include "app/utils/log_categories.h"

// QtCriticalMsg: debug, info and warning messages stay off until a rule switches them on.
Q_LOGGING_CATEGORY(lcSession, "vantok.session", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcContacts, "vantok.contacts", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcChat, "vantok.chat", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcUi, "vantok.ui", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcSettings, "vantok.settings", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcLocalServer, "vantok.localserver", QtCriticalMsg)
