/*
 * Cuts 0xFF-terminated fields out of messages and looks for switches in a stored argument list.
 * The span and string_view readers forward to the pointer one, which does the clamping and moves
 * the position. Both SetCommandLine forms end in one list guarded by a mutex, which HasSwitch
 * copies before it searches.
 */
#include "app/utils/fields.h"

#include <QCoreApplication>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

std::mutex CommandLineLock;
// Unset and set to an empty list act alike in HasSwitch: both fall back to the application's
// arguments.
std::optional<QStringList> CommandLine;

}  // namespace

void ReadFFString(const uint8_t* Buf, int BufLen, int& Pos, int Last, std::string& S) {
    S.clear();
    if (Buf == nullptr) {
        BufLen = 0;
    }
    Pos = std::max(Pos, 1);
    // A null buffer or negative length makes Last 0 or less, and Pos is at least 1 by now, so the
    // test below returns before any pointer arithmetic.
    Last = std::min(Last, std::max(BufLen, 0));
    if (Last < Pos) {
        return;
    }
    const uint8_t* Begin = Buf + (Pos - 1);
    const uint8_t* End = Buf + Last;
    // For the bytes 41 42 FF 43 with Pos 1 and Last 4, Stop is at offset 2: S gets 2 bytes and Pos
    // becomes 4. With Last 2, Stop equals End and Pos becomes 3.
    const uint8_t* Stop = std::find(Begin, End, uint8_t{0xFF});
    S.assign(reinterpret_cast<const char*>(Begin), static_cast<size_t>(Stop - Begin));
    // Past the 0xFF, or just past Last when none was met.
    Pos = static_cast<int>(Stop - Buf) + (Stop != End ? 2 : 1);
}

void ReadFFString(std::span<const uint8_t> Buf, int& Pos, int Last, std::string& S) {
    const int Len = static_cast<int>(std::min<size_t>(Buf.size(), INT32_MAX));
    ReadFFString(Buf.data(), Len, Pos, Last, S);
}

void ReadFFString(std::string_view Buf, int& Pos, int Last, std::string& S) {
    const int Len = static_cast<int>(std::min<size_t>(Buf.size(), INT32_MAX));
    ReadFFString(reinterpret_cast<const uint8_t*>(Buf.data()), Len, Pos, Last, S);
}

void SetCommandLine(int argc, const char* const* argv) {
    QStringList Args;
    for (int I = 0; I < argc && argv != nullptr; ++I) {
        Args.append(QString::fromLocal8Bit(argv[I] != nullptr ? argv[I] : ""));
    }
    SetCommandLine(Args);
}

void SetCommandLine(const QStringList& Args) {
    std::lock_guard Guard(CommandLineLock);
    CommandLine = Args;
}

bool HasSwitch(const QString& Switch) {
    QStringList Args;
    {
        // The lock covers just the copy, so the search runs on a private list.
        std::lock_guard Guard(CommandLineLock);
        if (CommandLine) {
            Args = *CommandLine;
        }
    }
    if (Args.isEmpty() && QCoreApplication::instance() != nullptr) {
        Args = QCoreApplication::arguments();
    }
    const QString Wanted = Switch.toLower();
    for (qsizetype I = 1; I < Args.size(); ++I) {
        if (Args[I].toLower() == Wanted) {
            return true;
        }
    }
    return false;
}
