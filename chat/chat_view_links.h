// The clickable items of a chat view and the opening of web links.
#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <vector>

// One clickable item of a chat view.
struct Tlnks {
    uint8_t Kind = 1;              // 1 web link, 2 command link
    QString Command;               // link target, or "accp", "refs", "gameyes", "gameno"
    int ItemNo = 0;                // index of the view item that shows the link
    int PeerId = 0;                // session id of the contact the command concerns
    uint8_t Byte1 = 0;             // file offer: transfer id high; game: invitation length
    uint8_t Byte2 = 0;             // file offer: transfer id low; game: game kind 1..3
    int64_t Value = 0;             // file offer: file size; game: low 32 bits the game id
    QString FileName;              // offered file name
    QString SenderLogin;           // login of the contact who offered the file
    std::vector<uint8_t> Payload;  // the invitation message a game link acts on
};

// The Links list of a chat window: entry n belongs to jump number n of its view.
class TChatLinks {
public:
    int Count() const { return static_cast<int>(Items.size()); }
    bool Empty() const { return Items.empty(); }
    // The entry of jump number Id, or nullptr for an invalid Id.
    Tlnks* At(int Id);
    const Tlnks* At(int Id) const;
    void Append(const Tlnks& Link) { Items.push_back(Link); }
    void Clear() { Items.clear(); }
    // Removes the command-link pair that starts at First (entries First and First + 1):
    // later entries move up by two and their ItemNo drops by 3 (the pair's three view
    // items). False when First does not start a pair.
    bool RemovePair(int First);
    const std::vector<Tlnks>& All() const { return Items; }

private:
    std::vector<Tlnks> Items;
};

// The target of a web link as an address to open: "www." gains "http://"; only http,
// https, ftp and ftps addresses are accepted, anything else gives an empty QUrl.
QUrl WebLinkUrl(const QString& Command);

// Hands an address to the desktop; tests put their own in place.
class TLinkOpener {
public:
    virtual ~TLinkOpener() = default;
    virtual bool Open(const QUrl& Url) = 0;
};

// The opener in use (the desktop's by default); nullptr puts the default back.
TLinkOpener& CurrentLinkOpener();
void SetLinkOpener(TLinkOpener* Opener);

// Opens a web link's target through the current opener; false (and nothing opened) for a
// target that WebLinkUrl refuses.
bool OpenWebLink(const QString& Command);
