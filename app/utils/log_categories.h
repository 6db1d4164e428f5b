// The program's log categories, one per subsystem. All are quiet by default; QT_LOGGING_RULES
// switches them on, e.g. QT_LOGGING_RULES="vantok.session.debug=true" or "vantok.*=true".
// Nothing secret (passwords, their digests, keys, frame contents) is ever logged.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSession)      // vantok.session: connection, dispatcher, teardown
Q_DECLARE_LOGGING_CATEGORY(lcContacts)     // vantok.contacts
Q_DECLARE_LOGGING_CATEGORY(lcChat)         // vantok.chat
Q_DECLARE_LOGGING_CATEGORY(lcUi)           // vantok.ui
Q_DECLARE_LOGGING_CATEGORY(lcSettings)     // vantok.settings
Q_DECLARE_LOGGING_CATEGORY(lcLocalServer)  // vantok.localserver
