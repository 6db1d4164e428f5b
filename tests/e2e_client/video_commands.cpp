// Video calls through the real windows: the contact menu's video item, the prompt's buttons,
// and the video window's picture compared with the synthetic camera's pattern (the camera
// the options offer on a machine without one).
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include <cstdlib>

#include "platform/camera.h"
#include "tests/e2e_client/driver.h"
#include "tests/e2e_client/replies.h"
#include "ui/dialogs/video_windows.h"
#include "ui/main/form1.h"

namespace {

using driverreplies::Err;
using driverreplies::Ok;

int Luma(const uint8_t* rgb) { return (77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) / 256; }

// The synthetic frame (of one bar period) the shown picture is closest to, by the mean luma
// difference per sampled pixel once the mean level is taken out (luma only, level-free: a
// YUY2 camera sends the pattern without colour and in the video luma range). Flipped: the
// picture compared upside down.
void BestMatch(const QImage& shown, bool flipped, double& error, int& bar) {
    const QImage img = shown.convertToFormat(QImage::Format_RGB888);
    const TCameraFormat f{img.width(), img.height(), CameraRGB24, 12};
    error = 1e9;
    bar = -1;
    std::vector<uint8_t> sent;
    std::vector<int> got, want;
    for (int y = 0; y < img.height(); y += 3) {
        const uint8_t* row = img.constScanLine(flipped ? img.height() - 1 - y : y);
        for (int x = 0; x < img.width(); x += 3)
            got.push_back(Luma(row + x * 3));
    }
    if (got.empty())
        return;
    double gotMean = 0;
    for (int v : got)
        gotMean += v;
    gotMean /= double(got.size());
    for (uint64_t n = 0; n < 64; ++n) {
        SyntheticPicture(f, n, sent);
        want.clear();
        for (int y = 0; y < img.height(); y += 3)
            for (int x = 0; x < img.width(); x += 3)
                want.push_back(Luma(sent.data() + (size_t(y) * size_t(img.width()) + size_t(x)) * 3));
        double wantMean = 0;
        for (int v : want)
            wantMean += v;
        wantMean /= double(want.size());
        double e = 0;
        for (size_t i = 0; i < got.size(); ++i)
            e += std::abs((got[i] - gotMean) - (want[i] - wantMean));
        e /= double(got.size());
        if (e < error) {
            error = e;
            bar = SyntheticBarColumn(img.width(), n);
        }
    }
}

}  // namespace

// "video LOGIN" (the contact menu), "vidprompt" (the prompt's state), "vidaccept",
// "vidrefuse" (its buttons), "vidwin" (the video window: shown, running, the peer's size and
// how close its picture is to the synthetic pattern, with the bar's column), "vidzoom",
// "vidlayout" (the picture's size, the full-screen window), "vidhangup".
void TE2eDriver::AddVideoCommands() {
    Commands["video"] = [this](const QString& Args) { return ContactMenu(Args, Form1->Videohovor1); };
    Commands["vidprompt"] = [](const QString&) {
        QJsonObject o;
        o["visible"] = Form30 && Form30->isVisible();
        o["incoming"] = Form30 && Form30->isVisible() && Form30->sBitBtn1->isVisible();
        o["caller"] = Form30 ? Form30->sLabel4->text() : QString();
        return Ok(o);
    };
    for (const char* name : {"vidaccept", "vidrefuse"})
        Commands[name] = [name](const QString&) {
            if (!Form30 || !Form30->isVisible() || !Form30->sBitBtn1->isVisible())
                return Err("no incoming prompt");
            QPushButton* b = QString::fromLatin1(name) == "vidaccept" ? Form30->sBitBtn1 : Form30->sBitBtn2;
            if (!b->isEnabled())
                return Err("button disabled");
            b->click();
            return Ok();
        };
    Commands["vidwin"] = [](const QString&) {
        QJsonObject o;
        o["visible"] = Form29 && Form29->isVisible();
        o["active"] = Form29 && Form29->CallActive();
        o["peer"] = Form29 ? Form29->sLabel3->text() : QString();
        o["width"] = Form29 ? Form29->PeerWidth() : 0;
        o["height"] = Form29 ? Form29->PeerHeight() : 0;
        double error = 1e9, flippedError = 1e9;
        int bar = -1, flippedBar = -1;
        if (Form29 && Form29->PeerWidth() > 0 && !Form29->PeerImage().isNull() &&
            Form29->PeerImage().width() == Form29->PeerWidth()) {
            BestMatch(Form29->PeerImage(), false, error, bar);
            BestMatch(Form29->PeerImage(), true, flippedError, flippedBar);
        }
        o["error"] = error;
        o["bar"] = bar;
        o["flippederror"] = flippedError;
        return Ok(o);
    };
    // The zoom menu's items: "vidzoom 25|50|100|200", "vidzoom full" (full screen).
    Commands["vidzoom"] = [](const QString& Args) {
        if (!Form29 || !Form29->isVisible())
            return Err("no video window");
        const int want = Args.trimmed() == "full" ? 0 : Args.toInt();
        for (QAction* a : Form29->PopupMenu1->actions())
            if (!a->isSeparator() && a->data().toInt() == want) {
                a->trigger();
                return Ok();
            }
        return Err("usage: 25|50|100|200|full");
    };
    Commands["vidlayout"] = [](const QString&) {
        QJsonObject o;
        o["picturewidth"] = Form29 ? Form29->Image1->width() : 0;
        o["pictureheight"] = Form29 ? Form29->Image1->height() : 0;
        bool full = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            full |= dynamic_cast<TForm31*>(w) && w->isVisible();
        o["fullscreen"] = full;
        return Ok(o);
    };
    Commands["vidhangup"] = [](const QString&) {
        if (!Form29 || !Form29->isVisible())
            return Err("no video window");
        Form29->sBitBtn2->click();
        return Ok();
    };
}
