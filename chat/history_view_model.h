// What the history viewer shows for one contact, without widgets: the records, the list by
// day and direction filters (newest first), the labels, the text of a selection, the search
// that walks through the matches, and deleting the history.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "chat/history_edit.h"
#include "chat/history_file.h"

enum class THistoryDay { Today, Yesterday, All, Date };

struct THistoryItem {
    QString Label;   // date and time, the list's text
    QString Header;  // "<- " + time for an own message, "-> " + time for a received one
    QString Text;
    bool Own = false;
};

struct THistoryEntry {
    QString Header;
    QString Text;
    bool Own = false;
};

class THistoryViewModel {
public:
    // Loads the contact's records (found through the index); true when there is at least
    // one. Resets the filters to today and the search to the top.
    bool Prepare(const QString& Contact, const QString& Login, const QString& FileName,
                 const std::string& Key, TDateTime Today);

    bool Incoming = true;
    bool Outgoing = true;
    bool MultiView = true;
    THistoryDay Day = THistoryDay::Today;
    TDateTime FilterDate = 0;  // the day compared with (its integer part)

    // Picks a day filter; Today and Yesterday are counted from Today.
    void SetDay(THistoryDay NewDay, TDateTime Today, TDateTime Picked = 0);
    // Rebuilds Items from the records and the filters.
    void Refill();
    const std::vector<THistoryItem>& Items() const { return List; }
    QString DayLabel() const;    // empty for All
    QString TotalLabel() const;  // counts all loaded records
    int Total() const { return static_cast<int>(Records.size()); }

    // The entries of selected items (indices of Items, in any order).
    std::vector<THistoryEntry> Selection(const std::vector<int>& Selected) const;

    // The next item from the search position whose text holds Needle (ASCII letters folded),
    // or -1, after which the search starts again at the top.
    int Search(const QString& Needle);

    // Deletes the history of every contact (the whole account file). On failure the records
    // are loaded again from the file and the result tells why.
    THistoryRewrite DeleteAll();

    const QString& FileName() const { return File; }
    const QString& Contact() const { return ContactName; }

private:
    QString ContactName;
    QString LoginName;
    QString File;
    std::string KeyText;
    std::vector<TChatMess> Records;
    std::vector<THistoryItem> List;
    int SearchPos = 0;
    int DayCount = 0;
};

// The list's date and time texts by DateFormatIndex and TimeFormatIndex.
QString HistoryListDate(TDateTime When);
QString HistoryListTime(TDateTime When);
