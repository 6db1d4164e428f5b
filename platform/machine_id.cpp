/*
 * Finds a text for this machine by trying files in order and falling back to the host name; a
 * missing, unreadable or blank file counts as an empty text and passes the turn to the next
 * source.
 */
#include "platform/machine_id.h"

#include <unistd.h>

#include <climits>
#include <fstream>

namespace {

std::string Trimmed(const std::string& S) {
    const char* Blanks = " \t\r\n";
    const auto First = S.find_first_not_of(Blanks);
    if (First == std::string::npos) {
        return {};
    }
    // A non-blank character exists by now, so Last is at least First; with First 1 and Last 2, two
    // characters are kept.
    const auto Last = S.find_last_not_of(Blanks);
    return S.substr(First, Last - First + 1);
}

std::string FirstLineOf(const std::string& Path) {
    std::ifstream In(Path);
    std::string Line;
    if (!In || !std::getline(In, Line)) {
        return {};
    }
    return Trimmed(Line);
}

std::string HostName() {
    char Name[HOST_NAME_MAX + 1] = {};
    if (gethostname(Name, sizeof Name - 1) != 0) {
        return {};
    }
    return Trimmed(Name);
}

}  // namespace

std::string ReadMachineKeyText(const std::vector<std::string>& IdFiles) {
    for (const auto& Path : IdFiles) {
        std::string Text = FirstLineOf(Path);
        if (!Text.empty()) {
            return Text;
        }
    }
    return HostName();
}

std::string ReadMachineKeyText() {
    return ReadMachineKeyText({"/etc/machine-id", "/var/lib/dbus/machine-id"});
}
