// A text that identifies this machine and stays the same across restarts.
#pragma once

#include <string>
#include <vector>

// The first line of the first readable, non-blank file of IdFiles (trimmed); when none has
// one, the host name; empty only when that fails too.
std::string ReadMachineKeyText(const std::vector<std::string>& IdFiles);

// The same over /etc/machine-id, then /var/lib/dbus/machine-id.
std::string ReadMachineKeyText();
