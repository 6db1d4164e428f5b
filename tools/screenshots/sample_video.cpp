/*
 * Pictures the call prompt in four stages, then the video window with one frame, then the
 * full-screen window. The frame is a synthetic camera picture that is encoded and decoded on the
 * spot, so the window shows what the codec really yields.
 */
#include "tools/screenshots/sample_video.h"

#include <vector>

#include "media/theora_codec.h"
#include "platform/camera.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/video_windows.h"

void ShootSampleVideo(const QString& Lang,
                      const std::function<void(QWidget*, const QString&)>& Shoot) {
    LanguageIndex = Lang == QStringLiteral("cs") ? 0 : 1;
    TForm30 prompt;
    prompt.ShowIncoming(QStringLiteral("alice"));
    Shoot(&prompt, "TForm30_incoming_" + Lang);
    prompt.ShowWaiting();
    Shoot(&prompt, "TForm30_placed_" + Lang);
    prompt.ShowPreparing();
    prompt.SetProgress(30);
    Shoot(&prompt, "TForm30_waiting_" + Lang);
    prompt.ShowRinging();
    Shoot(&prompt, "TForm30_ringing_" + Lang);

    // A picture of the test camera through the codec, as the peer would see it.
    const TCameraFormat f{320, 240, CameraRGB24, 12};
    // The shown buffer takes three bytes per pixel, 320 * 240 * 3 = 230400, and starts as zeros.
    // If a step before decoding fails, the window is given those zeros.
    std::vector<uint8_t> picture, packet(146880), shown(320 * 240 * 3);
    SyntheticPicture(f, 7, picture);
    TTheoraEncoder enc;
    TTheoraDecoder dec;
    std::vector<uint8_t> blob(65536);
    int blobLen = 0, len = 0;
    // The decoder is set up from the encoder's header blob before it gets a packet, and the chain
    // stops at the first step that fails.
    if (enc.Init(320, 240, 44 * 8000, false, false) == 0 &&
        enc.HeaderBlob(blob.data(), int(blob.size()), blobLen) == 0 &&
        dec.Init(blob.data(), blobLen, 1) == 0 &&
        enc.Encode(picture.data(), int(picture.size()), packet.data(), len, 0, int(packet.size())) == 0)
        dec.Decode(packet.data(), len, shown.data(), 320, 240, false);

    TForm29 video;
    video.Retranslate();
    video.sLabel3->setText(QStringLiteral("alice"));
    video.sLabel7->setText(QStringLiteral("0:01:23"));
    video.sLabel8->setText(QStringLiteral("320 x 240"));
    video.ShowPeerPicture(shown, 320, 240);
    Shoot(&video, "TForm29_" + Lang);

    TForm31 full(&video);
    full.resize(800, 600);
    full.Timer1Timer();
    Shoot(&full, "TForm31_" + Lang);
}
