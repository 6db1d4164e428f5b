/*
 * Keeps the clickable items in step with a chat view and turns web link targets into addresses to
 * open. A target is completed and checked first, and an accepted address then goes to the current
 * opener, a shared pointer that starts at the desktop opener.
 */
#include "chat/chat_view_links.h"

#include <QDesktopServices>

Tlnks* TChatLinks::At(int Id) {
    return Id >= 0 && Id < Count() ? &Items[static_cast<size_t>(Id)] : nullptr;
}

const Tlnks* TChatLinks::At(int Id) const {
    return Id >= 0 && Id < Count() ? &Items[static_cast<size_t>(Id)] : nullptr;
}

bool TChatLinks::RemovePair(int First) {
    if (First < 0 || First + 1 >= Count()) {
        return false;
    }
    Items.erase(Items.begin() + First, Items.begin() + First + 2);
    // Entries before the pair keep their ItemNo; a later link at view item 12 moves to 9. Pointers
    // taken from At before the erase must not be used afterwards.
    for (size_t i = static_cast<size_t>(First); i < Items.size(); ++i) {
        Items[i].ItemNo -= 3;
    }
    return true;
}

QUrl WebLinkUrl(const QString& Command) {
    QString text = Command.trimmed();
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) {
        text.prepend(QStringLiteral("http://"));
    }
    QUrl url(text, QUrl::StrictMode);
    // A bare word without a scheme parses as a relative path with no host and is refused here.
    if (!url.isValid() || url.host().isEmpty()) {
        return QUrl();
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
        scheme != QLatin1String("ftp") && scheme != QLatin1String("ftps")) {
        return QUrl();
    }
    return url;
}

namespace {

class TDesktopLinkOpener : public TLinkOpener {
public:
    bool Open(const QUrl& Url) override { return QDesktopServices::openUrl(Url); }
};

TDesktopLinkOpener DesktopOpener;
TLinkOpener* Opener = &DesktopOpener;

}  // namespace

TLinkOpener& CurrentLinkOpener() {
    return *Opener;
}

// The opener is not owned, so it must outlive its use here.
void SetLinkOpener(TLinkOpener* NewOpener) {
    Opener = NewOpener ? NewOpener : &DesktopOpener;
}

bool OpenWebLink(const QString& Command) {
    const QUrl url = WebLinkUrl(Command);
    if (url.isEmpty()) {
        return false;
    }
    return Opener->Open(url);
}
