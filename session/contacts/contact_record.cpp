/*
 * Holds the contact list shared between threads, with the text comparisons and lookups used on it.
 * InstallContactList moves the current list to PrevContactList and puts the new one in its place;
 * ClearContactList empties it, both under ContactListLock. Entry 0 is kept as a placeholder
 * throughout, which lets index 0 mean "not found".
 */
#include "session/contacts/contact_record.h"

#include <algorithm>
#include <utility>

#include "app/utils/wire_text.h"
#include "crypto/md5.h"

std::vector<Tklient> ContactList(1);
std::vector<Tklient> PrevContactList(1);
std::vector<TGroupItem> GroupList;
std::mutex ContactListLock;

namespace {

char AsciiLower(char C) {
    // Bytes outside A to Z pass unchanged and no locale is consulted, so group keys do not depend
    // on the machine's settings.
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

}  // namespace

bool Tklient::HasAvatarHash() const {
    return std::any_of(AvatarHash.begin(), AvatarHash.end(), [](uint8_t B) { return B != 0; });
}

void Tklient::SetCapabilities(uint8_t Bits) {
    // Each flag is overwritten, not added to: 0x05 leaves chat and voice on and turns the other
    // four off.
    CanChat = Bits & 0x01;
    CanFiles = Bits & 0x02;
    CanVoice = Bits & 0x04;
    CanVideo = Bits & 0x08;
    CanDesktop = Bits & 0x10;
    CanGames = Bits & 0x20;
}

QString GroupKeyOf(std::string_view Name) {
    std::string Lower(Name);
    std::transform(Lower.begin(), Lower.end(), Lower.begin(), AsciiLower);
    return QString::fromStdString(Md5Hex(Lower));
}

bool SameTextAscii(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) {
        return false;
    }
    for (size_t I = 0; I < A.size(); ++I) {
        if (AsciiLower(A[I]) != AsciiLower(B[I])) {
            return false;
        }
    }
    return true;
}

bool SameTextNoCase(std::string_view A, std::string_view B) {
    // Code page 1250 keeps both cases of a letter in one byte each.
    if (A.size() != B.size()) {
        return false;
    }
    // The plain comparison spares most equal texts the conversion. The Unicode one is needed for
    // pairs such as the bytes 8A and 9A, one accented letter in both cases.
    if (SameTextAscii(A, B)) {
        return true;
    }
    return FromCp1250(A).compare(FromCp1250(B), Qt::CaseInsensitive) == 0;
}

std::string ContactName8(const Tklient& C) {
    return C.Alias.isEmpty() ? C.Login : ToCp1250(C.Alias);
}

void InstallContactList(std::vector<Tklient> NewList, std::vector<TGroupItem> NewGroups) {
    // Without entry 0 the count below would become -1.
    if (NewList.empty()) {
        NewList.resize(1);
    }
    std::lock_guard<std::mutex> Guard(ContactListLock);
    // Clamped so that the copy stays inside the list; a count of 3 copies four entries, the
    // placeholder included.
    const int OldCount = std::clamp(ContactCount, 0, static_cast<int>(ContactList.size()) - 1);
    PrevContactList.assign(ContactList.begin(), ContactList.begin() + OldCount + 1);
    for (Tklient& C : PrevContactList) {
        C.Avatar = QImage();
    }
    PrevContactCount = OldCount;
    ContactList = std::move(NewList);
    ContactCount = static_cast<int>(ContactList.size()) - 1;
    GroupList = std::move(NewGroups);
}

void ClearContactList(bool Prev) {
    std::lock_guard<std::mutex> Guard(ContactListLock);
    ContactList.assign(1, Tklient());
    ContactCount = 0;
    if (Prev) {
        PrevContactList.assign(1, Tklient());
        PrevContactCount = 0;
    }
}

int FindContactBySessionId(const std::vector<Tklient>& List, int Count, int Id) {
    const int N = std::min(Count, static_cast<int>(List.size()) - 1);
    for (int I = 1; I <= N; ++I) {
        // Offline contacts hold id 0, so searching for 0 gives the first of them.
        if (List[I].Id == Id) {
            return I;
        }
    }
    return 0;
}

std::string LockedLoginOfSessionId(int Id) {
    // The login is copied while the lock is held, so it outlives a replaced list. The mutex is not
    // recursive: a caller must not hold it already.
    std::lock_guard<std::mutex> Guard(ContactListLock);
    const int I = FindContactBySessionId(ContactList, ContactCount, Id);
    return I ? ContactList[I].Login : std::string();
}
