// Text fields on the wire: 8-bit text is code page 1250, the rest UTF-8.
#pragma once

#include <string>
#include <string_view>

#include <QString>

// 8-bit text (logins, Jabber ids, search texts, passwords) to and from Unicode. Characters that
// code page 1250 lacks become the byte 0x1A.
QString FromCp1250(std::string_view Bytes);
std::string ToCp1250(const QString& Text);

// A UTF-8 field; when it decodes to an empty text or a single blank, or is not valid UTF-8,
// its bytes are taken as 8-bit text instead.
QString FromUtf8Field(std::string_view Bytes);
std::string ToUtf8(const QString& Text);
