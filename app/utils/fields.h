// Reading 0xFF-terminated message fields and testing command-line switches.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <QString>
#include <QStringList>

// Reads one field from a message whose bytes are numbered from 1 (position 1 is Buf[0]).
// S gets the bytes from position Pos up to, not including, the first 0xFF at or before Last.
// Pos then moves past what was read: past the 0xFF when one was met, else to Last + 1, so a
// loop over fields always ends. Last is cut to the buffer's end and Pos below 1 reads from 1;
// when Last < Pos, S is empty and Pos stays.
void ReadFFString(const uint8_t* Buf, int BufLen, int& Pos, int Last, std::string& S);
void ReadFFString(std::span<const uint8_t> Buf, int& Pos, int Last, std::string& S);
void ReadFFString(std::string_view Buf, int& Pos, int Last, std::string& S);

// Sets the command line that HasSwitch looks at; argv[0] / Args[0] is the program name.
// Without a call, the running QCoreApplication's arguments are used.
void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(const QStringList& Args);

// True when one of the parameters 1..n equals Switch, both compared in lower case.
bool HasSwitch(const QString& Switch);
