/*
 * Turns the contact and group lists into the flat rows a list box shows, and answers questions
 * about those rows. A rebuild drops unused groups, sorts the rest, lays out headers and members,
 * and then orders the contacts inside each block. The two group steps change the passed lists in
 * place, so the group numbers held by contacts and rows keep agreeing. The remaining functions
 * only read rows or contacts, to find a row by position, its height, its menu flags, its status
 * picture or its shortened text.
 */
#include "ui/controls/contact_rows.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "app/utils/accentless.h"

std::vector<TListRow> ListRows;

namespace {

// Contacts start at entry 1, so the last usable index is size - 1: a list of 5 entries with Count
// 9 gives 4, and an empty list gives 0.
int Clamp(int Count, const std::vector<Tklient>& List) {
    return std::max(0, std::min(Count, static_cast<int>(List.size()) - 1));
}

bool Online(const Tklient& C) {
    return C.Status != psOffline;
}

// Whether row a (above) and row c (below) of one block change places.
bool ContactRowsSwap(const Tklient& A, const std::string& NameA, const Tklient& C,
                     const std::string& NameC) {
    // An online native contact rises above a Jabber one, whether that one is online or not.
    if (A.Kind == ckJabber && C.Kind == ckNative && Online(C)) {
        return true;
    }
    if (!Online(A) && Online(C)) {
        return true;
    }
    if (!Online(A) && !Online(C) && A.Kind == ckJabber && C.Kind == ckNative) {
        return true;
    }
    // Only a strictly greater name swaps. Equal names stay put, which keeps list order and lets
    // the sorting passes come to an end.
    return Online(A) == Online(C) && A.Kind == C.Kind && CompareAccentless(NameA, NameC) == 1;
}

}  // namespace

void SwapGroupMembers(std::vector<Tklient>& List, int Count, int A, int B) {
    Count = Clamp(Count, List);
    for (int I = 1; I <= Count; ++I) {
        int& G = List[I].GroupIndex;
        if (G == A) {
            // The else below matters: a second plain test would see the new value B and turn it
            // straight back into A.
            G = B;
        } else if (G == B) {
            G = A;
        }
    }
}

void RemoveEmptyGroups(std::vector<TGroupItem>& Groups, std::vector<Tklient>& List, int Count) {
    Count = Clamp(Count, List);
    size_t G = 0;
    while (G < Groups.size()) {
        const int Index = static_cast<int>(G);
        const bool Used = std::any_of(List.begin() + 1, List.begin() + Count + 1,
                                      [Index](const Tklient& C) { return C.GroupIndex == Index; });
        if (Used) {
            ++G;
            continue;
        }
        // G stays where it is, because the next group slides into this slot. With group 1 of 0..2
        // empty, contacts of group 2 move to 1; ungrouped contacts (-1) are never above Index and
        // stay.
        Groups.erase(Groups.begin() + Index);
        for (int I = 1; I <= Count; ++I) {
            if (List[I].GroupIndex > Index) {
                --List[I].GroupIndex;
            }
        }
    }
}

void SortGroups(std::vector<TGroupItem>& Groups, std::vector<Tklient>& List, int Count) {
    const size_t N = Groups.size();
    for (size_t Pass = 0; Pass < N; ++Pass) {
        bool Swapped = false;
        for (size_t I = 0; I + 1 < N; ++I) {
            const TGroupItem& A = Groups[I];
            const TGroupItem& B = Groups[I + 1];
            if (B.Order < A.Order ||
                (B.Order == A.Order && CompareAccentless(A.Name, B.Name) == 1)) {
                std::swap(Groups[I], Groups[I + 1]);
                // GroupIndex is a position in Groups, so the contacts must be renumbered with
                // every single swap or they would end up under another header.
                SwapGroupMembers(List, Count, static_cast<int>(I), static_cast<int>(I + 1));
                Swapped = true;
            }
        }
        if (!Swapped) {
            break;
        }
    }
}

std::vector<TListRow> BuildListRows(const std::vector<Tklient>& List, int Count,
                                    const std::vector<TGroupItem>& Groups, bool HideOffline) {
    Count = Clamp(Count, List);
    std::vector<TListRow> Rows;
    // Upper bound: each contact matches at most one group, so it gets at most one row.
    Rows.reserve(Groups.size() + static_cast<size_t>(Count));
    auto AddMembers = [&](int Group) {
        for (int I = 1; I <= Count; ++I) {
            if (List[I].GroupIndex == Group && !(HideOffline && List[I].Status == psOffline)) {
                Rows.push_back({rkContact, I});
            }
        }
    };
    // Ungrouped contacts carry -1 and come before the first header. A contact whose GroupIndex
    // matches no group gets no row.
    AddMembers(-1);
    for (size_t G = 0; G < Groups.size(); ++G) {
        Rows.push_back({rkGroup, static_cast<int>(G)});
        if (Groups[G].Expanded) {
            AddMembers(static_cast<int>(G));
        }
    }
    return Rows;
}

void SortContactRows(std::vector<TListRow>& Rows, const std::vector<Tklient>& List) {
    const int Last = static_cast<int>(List.size()) - 1;
    auto IsContact = [&](const TListRow& R) {
        // Keeps headers, and rows whose index lies outside List, from being used to read a
        // contact.
        return R.Kind == rkContact && R.Index >= 1 && R.Index <= Last;
    };
    // Names once per row; they travel with their rows.
    std::vector<std::string> Names(Rows.size());
    for (size_t K = 0; K < Rows.size(); ++K) {
        if (IsContact(Rows[K])) {
            Names[K] = ContactName8(List[Rows[K].Index]);
        }
    }
    const size_t Passes = Rows.size() * 2;
    for (size_t Pass = 0; Pass < Passes; ++Pass) {
        bool Swapped = false;
        for (size_t K = 0; K + 1 < Rows.size(); ++K) {
            // A header never moves and nothing passes it, so contacts stay inside their own block.
            if (!IsContact(Rows[K]) || !IsContact(Rows[K + 1])) {
                continue;
            }
            const Tklient& A = List[Rows[K].Index];
            const Tklient& C = List[Rows[K + 1].Index];
            if (A.GroupIndex != C.GroupIndex) {
                continue;
            }
            if (ContactRowsSwap(A, Names[K], C, Names[K + 1])) {
                std::swap(Rows[K], Rows[K + 1]);
                // The name must follow its row, otherwise the next comparison would use another
                // contact's name.
                std::swap(Names[K], Names[K + 1]);
                Swapped = true;
            }
        }
        if (!Swapped) {
            break;
        }
    }
}

std::vector<TListRow> RebuildListRows(std::vector<Tklient>& List, int Count,
                                      std::vector<TGroupItem>& Groups, bool HideOffline) {
    // The order is fixed: both group steps renumber groups, and the rows store those numbers, so
    // rows built earlier would point at the wrong groups.
    RemoveEmptyGroups(Groups, List, Count);
    SortGroups(Groups, List, Count);
    std::vector<TListRow> Rows = BuildListRows(List, Count, Groups, HideOffline);
    SortContactRows(Rows, List);
    return Rows;
}

void RebuildContactRows(bool HideOffline) {
    ListRows = RebuildListRows(ContactList, ContactCount, GroupList, HideOffline);
}

int SelectedContactOfRows(const std::vector<TListRow>& Rows, int FocusedRow, int SelectedCount) {
    // With no row or one row selected the focus decides, even if the focused row itself is not
    // selected.
    if (SelectedCount >= 2 || FocusedRow < 0 || FocusedRow >= static_cast<int>(Rows.size())) {
        return -1;
    }
    const TListRow& R = Rows[FocusedRow];
    return R.Kind == rkContact ? R.Index : -1;
}

void MeasureListRow(const std::vector<TListRow>& Rows, int Index, int& Height) {
    if (Index < 0 || Index >= static_cast<int>(Rows.size())) {
        return;
    }
    Height = Rows[Index].Kind == rkGroup ? GroupRowHeight : ContactRowHeight;
}

int ListRowAtY(const std::vector<TListRow>& Rows, int TopRow, int Y) {
    int Sum = 0;
    for (int R = std::max(TopRow, 0); R < static_cast<int>(Rows.size()); ++R) {
        Sum += Rows[R].Kind == rkGroup ? GroupRowHeight : ContactRowHeight;
        // For a 16 high header followed by a 26 high contact, Y = 15 gives the header and Y = 16
        // the contact, since 16 is not above 16 but 42 is.
        if (Sum > Y) {
            return R;
        }
    }
    return -1;
}

TListMenuFlags ListMenuFlags(const std::vector<TListRow>& Rows, int Row, int SelectedCount) {
    TListMenuFlags F;
    if (Row < 0 || Row >= static_cast<int>(Rows.size())) {
        return F;
    }
    F.OnContact = Rows[Row].Kind == rkContact;
    // A group counts only without a multiple selection, while OnContact above ignores the number
    // of selected rows.
    F.OnGroup = Rows[Row].Kind == rkGroup && SelectedCount <= 1;
    return F;
}

int ContactStatusIcon(const Tklient& C) {
    if (C.Kind == ckNative) {
        // A native contact with Id 0 gets the offline picture whatever its status.
        if (C.Status == psOffline || C.Id == 0) {
            return 1;
        }
        return C.Status == psAway ? 2 : 0;
    }
    if (C.Kind != ckJabber) {
        return -1;
    }
    // Per icon set: present (or any other non-zero status), away, offline.
    static constexpr std::array<std::array<int, 3>, 6> Jabber = {{
        {3, 5, 4},
        {6, 8, 7},
        {9, 11, 10},
        {12, 14, 13},
        {15, 15, 16},
        {17, 17, 18},
    }};
    const int Set = C.IconSet();
    if (Set > 5) {
        return -1;
    }
    // Picks the column in the table's order, so set 1 with psAway gives 8. Sets 4 and 5 repeat
    // their first picture for away.
    const int Column = C.Status == psOffline ? 2 : C.Status == psAway ? 1 : 0;
    return Jabber[Set][Column];
}

QString FitStatusText(const QString& StatusText, int Left, int Right, int Top, int Bottom,
                      bool AvatarShown, const std::function<int(const QString&)>& TextWidth) {
    const int N = AvatarShown ? 2 : 1;
    const int Limit = AvatarShown ? Right - (Bottom - Top - 2) - 2 : Right - 3;
    // With Left 0, Right 200, Top 0 and Bottom 26 the limit is 174 with an avatar and 197 without,
    // so texts up to 141 or 164 wide stay whole.
    if (Left + 24 + 9 + TextWidth(StatusText) <= Limit) {
        return StatusText;
    }
    const int MaxWidth = (Right - Left) - 24 * N - 24;
    QString Cut;
    qsizetype I = 0;
    // The width is tested before each character is added, so the last one may pass MaxWidth and
    // the dots come on top. If MaxWidth is zero or less, a non-empty text shrinks to the dots
    // alone.
    while (I < StatusText.size() && TextWidth(Cut) < MaxWidth) {
        Cut += StatusText[I++];
    }
    if (Cut.size() < StatusText.size()) {
        Cut += QStringLiteral("...");
    }
    return Cut;
}
