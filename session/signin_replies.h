// The texts of the failure replies of sign-in and registration.
#pragma once

#include <QString>

#include <cstdint>

// The texts of the replies, in the current language; login and server as the sign-in window
// shows them.
QString RegisteredText(const QString& login, const QString& server);
QString RegisterFailedText(bool wrongCode, const QString& login, const QString& server);
QString ProtocolMismatchText(uint8_t major, uint8_t minor);
QString ClientRejectedText();
