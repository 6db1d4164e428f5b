/*
 * Owns the single game controller and its three windows and links them to the session, the contact
 * list and the main window. Incoming frames enter through DispatchGameFrame and menu choices
 * through the contact functions; both reach the controller by way of Games(), which builds
 * everything on first use. The controller answers through THubUi, which picks the window for a
 * game type, and sends its frames through GameFrameSink. The end of a contact or a session is
 * passed on only if a controller already exists.
 */
#include "games/game_hub.h"

#include <QApplication>
#include <QRandomGenerator>

#include "app/utils/wire_text.h"
#include "games/connect4_window.h"
#include "games/game_links.h"
#include "games/gomoku_window.h"
#include "games/reversi_window.h"
#include "lang/ui_texts.h"
#include "session/frame_sender.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "session/contacts/contact_record.h"
#include "ui/main/form1.h"

// The controller looks this variable up again for each frame, so a replacement takes effect
// without rebuilding the controller.
std::function<void(const TBytes&)> GameFrameSink = [](const TBytes& f) {
    SendFrame(f.data(), int(f.size()));
};

namespace {

QString Tr(const char* cz, const char* en) {
    return QString::fromUtf8(LanguageIndex == 1 ? en : cz);
}

// The online contact with this session id (the last such entry).
std::optional<TGameContact> OnlineContact(uint8_t id) {
    // Both limits count: with ContactCount 12 and a list of 10 entries the search starts at 9.
    // Entry 0 is never examined.
    const int last = std::min(ContactCount, int(ContactList.size()) - 1);
    for (int i = last; i >= 1; --i) {
        const Tklient& c = ContactList[size_t(i)];
        // Id 0 never matches, so an entry without a session id cannot be taken for a player.
        // Searching downwards makes the last of several equal ids win.
        if (id != 0 && c.Id == id && c.Status != psOffline) {
            return TGameContact{id, c.Login, (c.Flags & cfBlocked) != 0};
        }
    }
    return std::nullopt;
}

// The controller's view of the user interface. The window pointers stay null until Games() fills
// them, so each method that uses one checks it first.
class THubUi : public TGameUi {
public:
    void ShowInvitation(uint8_t type, uint8_t sender, int32_t gameId,
                        const TBytes& frame) override {
        InviteGame(sender, gameId, frame, type);
    }
    // Types other than gomoku and reversi are announced as 4Connect. Without a main window the
    // alert is dropped.
    void ShowBlocked(uint8_t type, const std::string& login) override {
        const QString what = type == gtGomoku    ? Tr("Hra * Piškvorky *", "Game * Connect Five *")
                             : type == gtReversi ? Tr("Hra * Reversi *", "Game * Reversi *")
                                                 : Tr("Hra * 4Connect *", "Game * 4Connect *");
        if (Form1) {
            Form1->ShowBlockedAlert(FromCp1250(login), what);
        }
    }
    void WithdrawInvitation(uint8_t type, uint8_t sender, int32_t gameId) override {
        WithdrawGameInvitation(type, sender, gameId);
    }
    void Notice(uint8_t type, TGameNotice n) override {
        (void)type;
        DlgWin.ShowMsg(n == TGameNotice::FounderClosed ? 3 : 2, false, GameNoticeText(n));
    }
    // Refresh updates labels and buttons, while update() only queues a repaint of the window
    // itself.
    void Changed(uint8_t type) override {
        if (QWidget* w = Window(type)) {
            w->update();
            Refresh(type);
        }
    }
    void ShowWindow(uint8_t type) override {
        if (QWidget* w = Window(type)) {
            // Refreshed before it is shown, so the window does not appear with the state of an
            // earlier game.
            Refresh(type);
            w->show();
            w->raise();
            w->activateWindow();
        }
    }
    void HideWindow(uint8_t type) override {
        if (QWidget* w = Window(type)) {
            w->hide();
        }
    }
    void Flash(uint8_t type, int) override {
        if (QWidget* w = Window(type); w && w->isVisible()) {
            // A duration of 0 keeps the taskbar entry flashing until the window becomes active.
            // Hidden windows are skipped.
            QApplication::alert(w, 0);
        }
    }
    // Only reversi and connect four have an animation timer; a request for another type does
    // nothing.
    void StartTimer(uint8_t type, int ms) override {
        if (type == gtReversi && Reversi) {
            Reversi->StartAnimation(ms);
        } else if (type == gtConnect4 && Connect4) {
            Connect4->StartAnimation(ms);
        }
    }

    // Null for an unknown type, and for a known one as long as its window has not been made.
    QWidget* Window(uint8_t type) const {
        switch (type) {
            case gtGomoku:
                return Gomoku;
            case gtReversi:
                return Reversi;
            case gtConnect4:
                return Connect4;
            default:
                return nullptr;
        }
    }
    void Refresh(uint8_t type) {
        if (type == gtGomoku && Gomoku) {
            Gomoku->Refresh();
        } else if (type == gtReversi && Reversi) {
            Reversi->Refresh();
        } else if (type == gtConnect4 && Connect4) {
            Connect4->Refresh();
        }
    }

    TPiskvorkyForm* Gomoku = nullptr;
    TForm_reversi* Reversi = nullptr;
    TFourConnectForm* Connect4 = nullptr;
};

// Created at the first call, so it does not depend on the initialisation order of globals in other
// files.
THubUi& HubUi() {
    static THubUi ui;
    return ui;
}

// Null until the first Games() call; this also tells whether the windows exist.
TGameController* Controller = nullptr;

}  // namespace

// Every call also passes on the current session id and login, so a controller that outlives one
// login works with the new identity at its next use. Calling Games() again is cheap but not free
// of effects.
TGameController& Games() {
    if (!Controller) {
        Controller = new TGameController(
            [](const TBytes& f) {
                // Calling an empty std::function would throw, so with an empty sink the frame is
                // dropped.
                if (GameFrameSink) {
                    GameFrameSink(f);
                }
            },
            OnlineContact, HubUi(), [] { return QRandomGenerator::global()->generate(); });
        // The windows keep a reference to the controller, so it has to exist before them. They
        // have no parent and are not deleted here.
        HubUi().Gomoku = new TPiskvorkyForm(*Controller);
        HubUi().Reversi = new TForm_reversi(*Controller);
        HubUi().Connect4 = new TFourConnectForm(*Controller);
    }
    Controller->SetOwn(OwnSessionId, ToCp1250(OwnLogin));
    return *Controller;
}

TPiskvorkyForm* PiskvorkyWindow() {
    // Called for its side effect: it makes the windows if they do not exist yet.
    Games();
    return HubUi().Gomoku;
}

TForm_reversi* ReversiWindow() {
    Games();
    return HubUi().Reversi;
}

TFourConnectForm* FourConnectWindow() {
    Games();
    return HubUi().Connect4;
}

void DispatchGameFrame(const uint8_t* data, int length) {
    if (!data || length <= 0) {
        return;
    }
    // The span only points at the caller's bytes, which must stay valid until HandleFrame returns.
    Games().HandleFrame(std::span<const uint8_t>(data, size_t(length)));
}

namespace {

// Turns a list index into a contact the games can address. Index 0, an index past either limit and
// an id outside 1 to 255 give no contact; an id of 256 would otherwise become 0 in the one-byte
// cast.
std::optional<TGameContact> MenuContact(int index) {
    if (index < 1 || index > ContactCount || index >= int(ContactList.size())) {
        return std::nullopt;
    }
    const Tklient& c = ContactList[size_t(index)];
    if (c.Id <= 0 || c.Id > 255) {
        return std::nullopt;
    }
    return TGameContact{uint8_t(c.Id), c.Login, false};
}

}  // namespace

void GomokuFromContacts(const std::vector<int>& contactIndexes) {
    std::vector<TGameContact> contacts;
    for (int i : contactIndexes) {
        // Unusable entries are left out and the others keep their order. The resulting list can be
        // empty and is passed on even then.
        if (auto c = MenuContact(i)) {
            contacts.push_back(*c);
        }
    }
    Games().GomokuFromMenu(contacts);
}

void ReversiWithContact(int contactIndex) {
    if (auto c = MenuContact(contactIndex)) {
        Games().ReversiFromMenu(*c);
    }
}

void Connect4WithContact(int contactIndex) {
    if (auto c = MenuContact(contactIndex)) {
        Games().Connect4FromMenu(*c);
    }
}

void GameContactLeft(uint8_t id) {
    // Tests the pointer instead of calling Games(), which would build the controller and all
    // windows just to report a departure.
    if (Controller) {
        Controller->ContactLeft(id);
    }
}

void GamesSessionEnded() {
    if (Controller) {
        Controller->SessionEnded();
    }
}

QString GameName(uint8_t gameType) {
    switch (gameType) {
        case gtGomoku:
            return Tr("Piškvorky", "Connect five");
        case gtReversi:
            return QStringLiteral("Reversi");
        default:
            return QStringLiteral("4Connect");
    }
}

// A value outside the listed cases gives an empty string.
QString GameNoticeText(TGameNotice notice) {
    switch (notice) {
        case TGameNotice::GameOver:
            return Tr("Konec hry", "Game over");
        case TGameNotice::GomokuGameOver:
            return Tr("Konec hry!", "Game over!");
        case TGameNotice::Stalemate:
            return Tr("Pat! Remíza", "Stalemate!");
        case TGameNotice::FounderClosed:
            return Tr("Zakladatel hru ukončil.", "Game closed by founder.");
        case TGameNotice::OpponentLeft:
            return Tr("Soupeř odešel, konec hry", "Opponent left, game over");
        case TGameNotice::OpponentWiped:
            return Tr("Výhra! Protihráč nemá žádné kameny", "Win! Opponent has no stones");
        case TGameNotice::NoMoveLeft:
            return Tr("Konec hry! Není možný další tah", "Game over! Next turn is not possible");
        case TGameNotice::AlreadyRunning:
            return sGameAlreadyRunning;
    }
    return {};
}
