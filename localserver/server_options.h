// Command line of vantok-localserver.
#pragma once

#include <QStringList>
#include <string>

#include "localserver/local_server.h"

enum class TCommandLineResult { Run, Help, Error };

// Parses args (args[0] = program name) into opt. Help: text holds the usage; Error: text holds
// the message.
TCommandLineResult ParseServerCommandLine(const QStringList& args, LocalServerOptions& opt,
                                          std::string& text);
