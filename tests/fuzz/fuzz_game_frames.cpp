// Arbitrary game frames to a client holding a game of each kind, and to the local server's
// relay: parsing, routing by game id, moves and invitations never go outside their boards.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "games/rules/game_controller.h"
#include "localserver/game_relay.h"
#include "localserver/signin.h"

namespace {

class TQuietUi : public TGameUi {
public:
    void ShowInvitation(uint8_t, uint8_t, int32_t, const TBytes&) override {}
    void ShowBlocked(uint8_t, const std::string&) override {}
    void WithdrawInvitation(uint8_t, uint8_t, int32_t) override {}
    void Notice(uint8_t, TGameNotice) override {}
    void Changed(uint8_t) override {}
    void ShowWindow(uint8_t) override {}
    void HideWindow(uint8_t) override {}
    void Flash(uint8_t, int) override {}
    void StartTimer(uint8_t, int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0) {
        return 0;
    }
    TQuietUi ui;
    uint32_t seed = 7;
    TGameController g([](const TBytes&) {},
                      [](uint8_t id) -> std::optional<TGameContact> {
                          if (id == 2 || id == 3) {
                              return TGameContact{id, "peer", false};
                          }
                          return std::nullopt;
                      },
                      ui, [&seed] { return seed++; });
    g.SetOwn(1, "me");
    // A game of each kind with the peers, so that frames can match their ids.
    g.GomokuFromMenu({{2, "b"}, {3, "c"}});
    g.GomokuInvite(10, 4);
    g.HandleFrame(BuildGameFrame(2, 1, gmGomokuAccept, g.GomokuId()));
    g.GomokuStart();
    g.AcceptInvitation(gtReversi, 2, 0x02000002,
                       BuildGameFrame(2, 1, gmReversiInvite, 0x02000002, TBytes{1}));
    g.AcceptInvitation(gtConnect4, 3, 0x03000003,
                       BuildGameFrame(3, 1, gmConnect4Invite, 0x03000003, TBytes{1}));

    // The input as a series of frames, each [length][bytes], the code taken from the first.
    std::span<const uint8_t> in(Data, Size);
    while (!in.empty()) {
        const size_t n = std::min<size_t>(in[0], in.size() - 1);
        TBytes frame(in.begin() + 1, in.begin() + 1 + long(n));
        in = in.subspan(1 + n);
        if (frame.size() > 3) {
            // Point the frame at the games held, with a known sender, now and then.
            if (frame[0] & 1) {
                frame[0] = gmFrameCode;
                frame[2] = 1;
                const int32_t ids[3] = {g.GomokuId(), 0x02000002, 0x03000003};
                const int32_t id = ids[frame[1] % 3];
                if (frame.size() >= 8) {
                    for (int i = 0; i < 4; ++i) {
                        frame[size_t(4 + i)] = uint8_t(uint32_t(id) >> (8 * i));
                    }
                }
                frame[1] = uint8_t(2 + frame[1] % 2);
            } else {
                frame[0] = gkFrameCode;
            }
        }
        g.HandleFrame(frame);
        g.ReversiTick();
        g.Connect4Tick();
        if (!frame.empty() && frame.size() % 5 == 0) {
            g.ReversiClick(frame.back() % 9, frame.front() % 9);
            g.Connect4Click(frame.back() % 8);
            g.GomokuClick(frame.back() % 12, frame.front() % 12);
        }
        (void)ParseGomokuInvite(frame, 1);
    }

    TSignedInUsers users;
    uint8_t id = 0;
    users.Allocate(10, 255, id);
    users.Allocate(11, 255, id);
    TGameRelay relay(users);
    TBytes whole(Data, Data + Size);
    if (whole.size() > 1) {
        whole[1] = 1;
    }
    (void)relay.HandleFrame(whole, 1);
    return 0;
}
