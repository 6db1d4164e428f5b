// The checks a share-desktop command runs before our desktop is offered: the contact menu of
// the main window, the chat window's services menu and a room member's menu each check in
// their own order and answer with their own texts.
#pragma once

#include <QString>

#include <optional>

struct Tklient;

enum class TDesktopOfferSource { ContactMenu, ChatWindow, RoomMember };

enum class TDesktopOfferVerdict {
    Offer,         // send the offer
    Silent,        // nothing happens (offline, or a session runs where the menu stays quiet)
    Proxy,         // the session runs through the HTTP proxy
    NatPending,    // the NAT test has not ended
    NativeOnly,    // a Jabber contact
    NoCapability,  // the contact's client does not allow a shared desktop
    AlreadyActive  // a desktop session exists or its window is shown
};

struct TDesktopOfferContext {
    const Tklient* Contact = nullptr;  // nullptr: no contact found
    bool ProxyInUse = false;
    bool NatProbeDone = true;
    bool SessionBusy = false;  // DesktopRole not 0 or the desktop window visible
};

TDesktopOfferVerdict CheckDesktopOffer(TDesktopOfferSource source, const TDesktopOfferContext& c);

struct TDesktopOfferMessage {
    int Kind = 2;  // as TDlgWin::ShowMsg: 2 information, 3 warning
    QString Text;
};
// The message a verdict shows from that source in the current language; nothing for Offer
// and Silent.
std::optional<TDesktopOfferMessage> DesktopOfferMessage(TDesktopOfferSource source,
                                                        TDesktopOfferVerdict v);
