// The row model of the contact list box: one TListRow per line, built from the contacts and
// the groups. The list box and its drawing only read the rows.
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "session/contacts/contact_record.h"

// TListRow.Kind
constexpr int rkContact = 1;
constexpr int rkGroup = 2;

constexpr int ContactRowHeight = 26;
constexpr int GroupRowHeight = 16;

struct TListRow {
    int Kind = rkContact;
    int Index = 0;  // contact row: into ContactList (from 1); group row: into GroupList
};

extern std::vector<TListRow> ListRows;

// In every contact (entries 1..Count), a GroupIndex equal to A becomes B and one equal to B
// becomes A.
void SwapGroupMembers(std::vector<Tklient>& List, int Count, int A, int B);
// Removes the groups that no contact refers to, lowering the later contacts' GroupIndex.
void RemoveEmptyGroups(std::vector<TGroupItem>& Groups, std::vector<Tklient>& List, int Count);
// Orders the groups by Order, then by accent-less name; the contacts follow their groups.
void SortGroups(std::vector<TGroupItem>& Groups, std::vector<Tklient>& List, int Count);
// The rows before the contact order: the ungrouped contacts, then each group's header and,
// when it is expanded, its members, all in list order. HideOffline leaves offline contacts out
// but keeps every header.
std::vector<TListRow> BuildListRows(const std::vector<Tklient>& List, int Count,
                                    const std::vector<TGroupItem>& Groups, bool HideOffline);
// Orders the contacts inside each block: online first, own-network before Jabber, then by
// accent-less name; ties keep list order.
void SortContactRows(std::vector<TListRow>& Rows, const std::vector<Tklient>& List);
// The whole rebuild of the rows: removes empty groups, sorts the groups, builds and sorts
// the rows.
std::vector<TListRow> RebuildListRows(std::vector<Tklient>& List, int Count,
                                      std::vector<TGroupItem>& Groups, bool HideOffline);

// The same on ContactList, ContactCount and GroupList, into ListRows (main thread).
void RebuildContactRows(bool HideOffline);

// The contact of the focused row when fewer than two rows are selected and that row is a
// contact row; else -1.
int SelectedContactOfRows(const std::vector<TListRow>& Rows, int FocusedRow, int SelectedCount);
// Height of row Index; Height unchanged when Index is outside the rows.
void MeasureListRow(const std::vector<TListRow>& Rows, int Index, int& Height);
// The row under the vertical position Y, counting from the top visible row; -1 below the last.
int ListRowAtY(const std::vector<TListRow>& Rows, int TopRow, int Y);

// What the contact menu was opened on.
struct TListMenuFlags {
    bool OnContact = false;
    bool OnGroup = false;
};
TListMenuFlags ListMenuFlags(const std::vector<TListRow>& Rows, int Row, int SelectedCount);

// The picture of ImageList3 for a contact's status; -1 for none.
int ContactStatusIcon(const Tklient& C);
// The status text as the row shows it: cut with "..." when it does not fit. TextWidth gives
// the width of a text in the status font.
QString FitStatusText(const QString& StatusText, int Left, int Right, int Top, int Bottom,
                      bool AvatarShown, const std::function<int(const QString&)>& TextWidth);
