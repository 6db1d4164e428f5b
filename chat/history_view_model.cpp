/*
 * Turns one contact's loaded history records into a filtered list with labels, search and
 * selection. Prepare loads the records and empties the list; SetDay and the public flags only
 * change the filters, so Refill must run before the list and the day count follow them. Selection
 * and Search use indices of the list as last refilled, and Search keeps its position between
 * calls. DeleteAll refills the list itself.
 */
#include "chat/history_view_model.h"

#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>

#include "chat/recent_history.h"
#include "settings/settings_globals.h"

namespace {

// The whole part is the day: 45000.75 gives 45000. NaN and infinity are caught first, because
// converting them to int is undefined.
int DayOf(TDateTime When) {
    return std::isfinite(When) ? static_cast<int>(std::trunc(When)) : INT_MIN;
}

}  // namespace

QString HistoryListDate(TDateTime When) {
    const QDateTime dt = FromTDateTime(When);
    if (!dt.isValid()) {
        return QString();
    }
    static const char* const kDates[] = {"d.M.yy", "M.d.yy", "M/d/yy"};
    // A setting outside the table falls back to the first format. With index 0, 5 March 2024 reads
    // "5.3.24"; with index 2, "3/5/24".
    const int d = DateFormatIndex >= 0 && DateFormatIndex <= 2 ? DateFormatIndex : 0;
    return QLocale::c().toString(dt.date(), QString::fromLatin1(kDates[d]));
}

QString HistoryListTime(TDateTime When) {
    const QDateTime dt = FromTDateTime(When);
    if (!dt.isValid()) {
        return QString();
    }
    static const char* const kTimes[] = {"H:mm:ss", "H:mm", "h:mm:ss AP", "h:mm AP"};
    const int t = TimeFormatIndex >= 0 && TimeFormatIndex <= 3 ? TimeFormatIndex : 0;
    return QLocale::c().toString(dt.time(), QString::fromLatin1(kTimes[t]));
}

bool THistoryViewModel::Prepare(const QString& Contact, const QString& Login,
                                const QString& FileName, const std::string& Key,
                                TDateTime Today) {
    Day = THistoryDay::Today;
    FilterDate = std::trunc(Today);
    SearchPos = 0;
    List.clear();
    ContactName = Contact;
    LoginName = Login;
    File = FileName;
    KeyText = Key;
    Records = LoadLastHistoryRecords(FileName, Key.data(), static_cast<int>(Key.size()), Contact,
                                     INT_MAX);
    // True even when none of the records is from today, so the list can still be empty after
    // Refill.
    return !Records.empty();
}

void THistoryViewModel::SetDay(THistoryDay NewDay, TDateTime Today, TDateTime Picked) {
    Day = NewDay;
    if (NewDay == THistoryDay::Today) {
        FilterDate = std::trunc(Today);
    } else if (NewDay == THistoryDay::Yesterday) {
        // Truncating before subtracting keeps a whole day: 45000.75 gives 44999. For All the old
        // FilterDate stays, and Refill ignores it.
        FilterDate = std::trunc(Today) - 1;
    } else if (NewDay == THistoryDay::Date) {
        FilterDate = std::trunc(Picked);
    }
}

void THistoryViewModel::Refill() {
    List.clear();
    DayCount = 0;
    const int day = DayOf(FilterDate);
    // The records are stored oldest first, so walking them backwards puts the newest at index 0.
    for (auto it = Records.rbegin(); it != Records.rend(); ++it) {
        if (Day != THistoryDay::All && DayOf(it->When) != day) {
            continue;
        }
        if ((it->Own && !Outgoing) || (!it->Own && !Incoming)) {
            continue;
        }
        const QString time = HistoryListTime(it->When);
        THistoryItem item;
        item.Label = HistoryListDate(it->When) + QLatin1Char(' ') + time;
        item.Header = (it->Own ? QStringLiteral("<- ") : QStringLiteral("-> ")) + time;
        item.Text = it->Text;
        item.Own = it->Own;
        List.push_back(std::move(item));
        ++DayCount;
    }
    if (SearchPos > static_cast<int>(List.size())) {
        SearchPos = 0;
    }
}

QString THistoryViewModel::DayLabel() const {
    if (Day == THistoryDay::All) {
        return QString();
    }
    // The date comes from the current filter but the count from the last Refill, so the two agree
    // only when Refill ran after SetDay.
    return (LanguageIndex == 1 ? QStringLiteral("For ") : QStringLiteral("Za ")) +
           HistoryListDate(FilterDate) + QStringLiteral(": ") + QString::number(DayCount);
}

QString THistoryViewModel::TotalLabel() const {
    return (LanguageIndex == 1 ? QStringLiteral("Total Messages: ")
                               : QStringLiteral("Celkem zpráv: ")) +
           QString::number(Records.size());
}

std::vector<THistoryEntry> THistoryViewModel::Selection(const std::vector<int>& Selected) const {
    std::vector<int> picked;
    for (const int i : Selected) {
        if (i >= 0 && i < static_cast<int>(List.size())) {
            picked.push_back(i);
        }
    }
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    // Tested after duplicates are gone, so {3, 3} counts as one item. With ten items it grows to
    // 3, 4, 5; with five items it stops at 3, 4.
    if (picked.size() == 1 && MultiView) {
        const int j = picked[0];
        for (int k = j + 1; k <= j + 2 && k < static_cast<int>(List.size()); ++k) {
            picked.push_back(k);
        }
    }
    std::vector<THistoryEntry> out;
    for (const int i : picked) {
        out.push_back({List[size_t(i)].Header, List[size_t(i)].Text, List[size_t(i)].Own});
    }
    return out;
}

int THistoryViewModel::Search(const QString& Needle) {
    const int n = static_cast<int>(List.size());
    while (SearchPos < n) {
        const int at = SearchPos;
        // The position moves on before the text is tested, so the next call starts behind a hit.
        // After the last item it becomes 0, which also ends this call below: a search from item 1
        // does not see a match at item 0 until the next call.
        SearchPos = at + 1 < n ? at + 1 : 0;
        if (ContainsFoldingAscii(List[size_t(at)].Text, Needle)) {
            return at;
        }
        if (SearchPos == 0) {
            break;
        }
    }
    SearchPos = 0;
    return -1;
}

THistoryRewrite THistoryViewModel::DeleteAll() {
    const THistoryRewrite r = RewriteHistoryWithout(File, std::string());
    if (r == THistoryRewrite::Done) {
        Records.clear();
    } else {
        // The file may still hold records after a failed rewrite, so they are read again rather
        // than assumed kept or gone.
        Records = LoadLastHistoryRecords(File, KeyText.data(), static_cast<int>(KeyText.size()),
                                         ContactName, INT_MAX);
    }
    SearchPos = 0;
    Refill();
    return r;
}
