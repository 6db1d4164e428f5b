/*
 * Turns a full-list frame into contacts and groups and works out who came online, went away or
 * left since the previous list. ReadContactList drives this: ParseContactList reads the entries
 * through ReadEntry and turns group names into indexes, ListPresenceChanges compares statuses, and
 * SettleIdsAndStatus then brings ids and statuses into line. The functions work on the lists
 * passed to them, not on the global ContactList. The remaining ones serve a freshly read list:
 * group states, alert pictures, and avatar requests and cache paths.
 */
#include "session/contacts/contact_list_messages.h"

#include <QStringDecoder>

#include <unordered_map>

#include "app/utils/machine_key.h"
#include "app/utils/wire_text.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

namespace {

// One entry as read, before it joins the list: the group is still a name.
struct TParsedEntry {
    Tklient Contact;
    // Stays empty when the entry comes without an alias and group; GroupIndexOf then gives -1.
    std::string GroupName;
};

// Text up to the first 0x00 or 0xFF; false when the payload ends first. Term gets the byte.
bool ReadNameField(TFrameReader& R, std::string& Out, uint8_t& Term) {
    Out.clear();
    uint8_t B = 0;
    while (R.U8(B)) {
        if (B == 0x00 || B == 0xFF) {
            // The caller needs to know which byte ended the text, because it decides the layout of
            // the fields that follow.
            Term = B;
            return true;
        }
        Out.push_back(static_cast<char>(B));
    }
    return false;
}

// A group name on the wire is UTF-8 stored as 8-bit text; when that gives nothing usable the
// raw bytes stand.
std::string GroupNameFromWire(const std::string& Raw) {
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call. The bytes C3 A9 decode to one letter and become the single byte E9; a lone E9 is
    // not valid UTF-8 and is returned as it came.
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString Text = Decoder.decode(QByteArrayView(Raw.data(), qsizetype(Raw.size())));
    if (Decoder.hasError()) {
        return Raw;
    }
    std::string Name = ToCp1250(Text);
    if (Name.empty() || Name == " ") {
        return Raw;
    }
    return Name;
}

// Reads one entry; false when the payload ends inside it.
bool ReadEntry(TFrameReader& R, bool Extended, TParsedEntry& E) {
    // Fields are read strictly in wire order, so leaving one out would shift all that follow. On
    // false, E may be partly filled and must be dropped.
    Tklient& C = E.Contact;
    std::string Text;
    if (!R.TerminatedField(C.Login)) {
        return false;
    }
    // The third byte counts further bytes to pass over: with Skip 3, three bytes are skipped
    // before the id. In the plain form the capabilities keep their defaults, all true, and Badge
    // stays false.
    if (Extended) {
        uint8_t Caps = 0, Badge = 0, Skip = 0;
        if (!R.U8(Caps) || !R.U8(Badge) || !R.U8(Skip) || !R.Skip(Skip)) {
            return false;
        }
        C.SetCapabilities(Caps);
        C.Badge = Badge & 0x01;
    }
    uint8_t Id = 0;
    if (!R.U8(Id) || !R.U8(C.Kind)) {
        return false;
    }
    C.Id = Id;
    // The Jabber id is on the wire for this kind only; reading it for others would swallow the
    // status bytes.
    if (C.Kind == ckJabber && !R.TerminatedField(C.Jid)) {
        return false;
    }
    if (!R.U8(C.Status) || !R.U8(C.Flags) || !R.TerminatedField(Text)) {
        return false;
    }
    C.StatusText = FromUtf8Field(Text);

    uint8_t Term = 0;
    if (!ReadNameField(R, Text, Term)) {
        return false;
    }
    // 0xFF means the text was the first name. 0x00 means it was the alias, and the group, ended by
    // 0x00, and the first name come next.
    if (Term == 0xFF) {
        C.FirstName = FromUtf8Field(Text);
    } else {
        C.Alias = FromUtf8Field(Text);
        std::string Group;
        if (!R.TerminatedField(Group, 0x00) || !R.TerminatedField(Text)) {
            return false;
        }
        E.GroupName = GroupNameFromWire(Group);
        C.FirstName = FromUtf8Field(Text);
        // From here on the alias serves as the login, also when lists are compared; two Jabber
        // contacts with one alias are then told apart by Jid.
        if (C.Kind == ckJabber && !C.Alias.isEmpty()) {
            C.Login = ToCp1250(C.Alias);
        }
    }
    if (!R.TerminatedField(Text)) {
        return false;
    }
    C.Surname = FromUtf8Field(Text);
    if (!R.TerminatedField(Text)) {
        return false;
    }
    C.Address = FromUtf8Field(Text);
    if (!R.TerminatedField(Text)) {
        return false;
    }
    C.Email = FromCp1250(Text);
    // The digest has a fixed length and no terminator, since any of its bytes may be 0xFF.
    if (!R.Bytes(C.AvatarHash.data(), C.AvatarHash.size())) {
        return false;
    }

    // The status is corrected before the badge is looked at: a native entry with id 0, status 2
    // and a badge ends up offline without one. A Jabber entry with id 0 keeps its status.
    if (C.Id == 0 && C.Kind == ckNative) {
        C.Status = psOffline;
    }
    if (C.Status == psOffline) {
        C.Badge = false;
    }
    return true;
}

// Returns the group's index and adds the group on first sight, so Groups keeps the order of
// arrival. "Work" and "WORK" share one index, and the spelling seen first stays.
int GroupIndexOf(std::vector<TGroupItem>& Groups, const std::string& Name) {
    if (Name.empty()) {
        return -1;
    }
    for (size_t I = 0; I < Groups.size(); ++I) {
        if (SameTextAscii(Groups[I].Name, Name)) {
            return static_cast<int>(I);
        }
    }
    TGroupItem G;
    G.Name = Name;
    // The key folds the same ASCII letters as the comparison above, so names that count as one
    // group also have one key.
    G.Key = GroupKeyOf(Name);
    Groups.push_back(std::move(G));
    return static_cast<int>(Groups.size()) - 1;
}

// Logins are compared byte for byte here, case included.
bool SamePerson(const Tklient& A, const Tklient& B) {
    return A.Login == B.Login && A.Kind == B.Kind && (A.Kind != ckJabber || A.Jid == B.Jid);
}

}  // namespace

bool ParseContactList(std::span<const uint8_t> Payload, uint8_t OwnSessionId,
                      TContactListUpdate& Out) {
    Out = TContactListUpdate();
    TFrameReader R(Payload);
    uint8_t Code = 0;
    if (!R.U8(Code) || (Code != mcContactList && Code != mcContactListEx)) {
        return false;
    }
    const bool Extended = Code == mcContactListEx;
    if (Extended && !R.Skip(4)) {
        return true;  // too short to hold an entry: an empty list
    }
    // Each entry is read into a fresh E and joins the list only when complete. A cut entry ends
    // the loop, but the ones before it are kept and the result is still true.
    while (!R.AtEnd()) {
        TParsedEntry E;
        if (!ReadEntry(R, Extended, E)) {
            Out.CutEntryDropped = true;
            break;
        }
        // Dropped before the group lookup, so a group named only by the own entry is not created.
        if (E.Contact.Id == OwnSessionId) {
            ++Out.OwnEntriesDropped;
            continue;
        }
        E.Contact.GroupIndex = GroupIndexOf(Out.Groups, E.GroupName);
        Out.List.push_back(std::move(E.Contact));
    }
    return true;
}

std::vector<TListPresenceChange> ListPresenceChanges(const std::vector<Tklient>& NewList,
                                                     int NewCount,
                                                     const std::vector<Tklient>& PrevList,
                                                     int PrevCount, const QString& OwnLogin) {
    std::vector<TListPresenceChange> Changes;
    NewCount = std::min(NewCount, static_cast<int>(NewList.size()) - 1);
    PrevCount = std::min(PrevCount, static_cast<int>(PrevList.size()) - 1);
    // A login can occur more than once, for example as a native and as a Jabber contact, so one
    // key may hold several indexes and SamePerson picks the right ones.
    std::unordered_multimap<std::string, int> PrevByLogin;
    for (int P = 1; P <= PrevCount; ++P) {
        PrevByLogin.emplace(PrevList[P].Login, P);
    }
    for (int N = 1; N <= NewCount; ++N) {
        const Tklient& C = NewList[N];
        if (FromCp1250(C.Login).compare(OwnLogin, Qt::CaseInsensitive) == 0) {
            continue;
        }
        // A contact missing from the previous list has no pair and reports nothing, so a list
        // compared with an empty one gives no changes.
        auto [Begin, End] = PrevByLogin.equal_range(C.Login);
        for (auto It = Begin; It != End; ++It) {
            const Tklient& Old = PrevList[It->second];
            if (!SamePerson(C, Old)) {
                continue;
            }
            // Away to present (3 to 2) also counts as CameOnline. Offline to away (0 to 3) matches
            // none of the branches and reports nothing.
            if (C.Status == psPresent && Old.Status != psPresent) {
                Changes.push_back({N, TPresenceEvent::CameOnline});
            } else if (C.Status == psOffline && (Old.Status == psPresent || Old.Status == psAway)) {
                Changes.push_back({N, TPresenceEvent::Left});
            } else if (C.Status == psAway && Old.Status == psPresent) {
                Changes.push_back({N, TPresenceEvent::WentAway});
            }
        }
    }
    return Changes;
}

void SettleIdsAndStatus(std::vector<Tklient>& List, int Count) {
    Count = std::min(Count, static_cast<int>(List.size()) - 1);
    for (int I = 1; I <= Count; ++I) {
        Tklient& C = List[I];
        // FindContactBySessionId matches on the id alone, so an id left on an offline entry could
        // still be found.
        if (C.Status == psOffline) {
            C.Id = 0;
        }
        if (C.Id == 0 && C.Kind == ckNative) {
            C.Status = psOffline;
        }
    }
}

bool ReadContactList(std::span<const uint8_t> Payload, uint8_t OwnSessionId,
                     const std::vector<Tklient>& PrevList, int PrevCount, const QString& OwnLogin,
                     TContactListUpdate& Out) {
    if (!ParseContactList(Payload, OwnSessionId, Out)) {
        return false;
    }
    // Changes holds indexes into Out.List; settling alters entries in place and moves none, so
    // they stay valid.
    Out.Changes = ListPresenceChanges(Out.List, Out.Count(), PrevList, PrevCount, OwnLogin);
    SettleIdsAndStatus(Out.List, Out.Count());
    return true;
}

// For Jabber, coming online and going away share picture 5. The -1 is reached only by a value
// outside the enumeration.
int ListChangePicture(TPresenceEvent Event, uint8_t Kind) {
    const bool Jabber = Kind == ckJabber;
    switch (Event) {
        case TPresenceEvent::CameOnline:
            return Jabber ? 5 : 0;
        case TPresenceEvent::Left:
            return Jabber ? 6 : 1;
        case TPresenceEvent::WentAway:
            return Jabber ? 5 : 3;
    }
    return -1;
}

void ApplyGroupFile(std::vector<TGroupItem>& Groups, const QString& OwnLogin,
                    const QString& ServerHost) {
    std::vector<TGroupState> States = GroupStatesOf(Groups);
    ReadGroupFile(OwnLogin, ServerHost, States);
    // States was built from Groups in the same order, so results are copied back by position; name
    // and key stay untouched. The double bound covers a change in the length of States.
    for (size_t I = 0; I < Groups.size() && I < States.size(); ++I) {
        Groups[I].Expanded = States[I].Expanded;
        Groups[I].Order = States[I].Order;
    }
}

std::vector<TGroupState> GroupStatesOf(const std::vector<TGroupItem>& Groups) {
    std::vector<TGroupState> States;
    States.reserve(Groups.size());
    for (const TGroupItem& G : Groups) {
        // A group whose key was not filled in gets it from its name, so it can still be matched
        // with the group file.
        States.push_back({G.Key.isEmpty() ? GroupKeyOf(G.Name) : G.Key, G.Expanded, G.Order});
    }
    return States;
}

std::vector<uint8_t> AvatarRequestFrame(uint8_t OwnSessionId, std::string_view Login) {
    std::vector<uint8_t> F;
    // Three bytes surround the login: a five-letter login makes a frame of eight.
    F.reserve(Login.size() + 3);
    F.push_back(mcAvatarRequest);
    F.push_back(OwnSessionId);
    F.insert(F.end(), Login.begin(), Login.end());
    F.push_back(0xFF);
    return F;
}

std::vector<int> ContactsWithAvatar(const std::vector<Tklient>& List, int Count) {
    std::vector<int> Out;
    Count = std::min(Count, static_cast<int>(List.size()) - 1);
    for (int I = 1; I <= Count; ++I) {
        // The indexes come out ascending and refer to this list only; they lose their meaning once
        // it is replaced.
        if (List[I].Kind == ckNative && List[I].HasAvatarHash()) {
            Out.push_back(I);
        }
    }
    return Out;
}

QString AvatarCacheFile(const QString& AppData, const TAvatarDigest& Digest) {
    if (AppData.isEmpty()) {
        return QString();
    }
    // Folder trimming and name must stay in step with AvatarCacheFileOf, which names the file when
    // it is written; otherwise cached pictures are not found.
    QString Dir = AppData;
    while (Dir.endsWith('/') || Dir.endsWith('\\')) {
        Dir.chop(1);
    }
    // Written under the lower-case hex; names compare without case, and this file system
    // keeps case, so the lookup uses the written form.
    const QString Hex = QString::fromStdString(DigestToHexUpper(Digest)).toLower();
    return Dir + QStringLiteral("/Vantok/") + Hex + QStringLiteral(".jpg");
}
