// The failure replies of sign-in and registration, the server terms and the logout that a
// refused registration ends with.
#pragma once

#include <QString>

#include <cstdint>

class TForm1;

// The texts of the replies, in the current language; login and server as the sign-in window
// shows them.
QString RegisteredText(const QString& login, const QString& server);
QString RegisterFailedText(bool wrongCode, const QString& login, const QString& server);
QString ProtocolMismatchText(uint8_t major, uint8_t minor);
QString ClientRejectedText();

// The connect button's logout without its questions (also the end of a refused registration).
void SignInLogout(TForm1& f);
void ShowProtocolMismatch(TForm1& f, uint8_t major, uint8_t minor);
void ShowClientRejected(TForm1& f);
