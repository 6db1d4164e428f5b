#include "ui/main/avatar_handlers.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <mutex>

#include "app/utils/paths.h"
#include "chat/chat_pool.h"
#include "chat/chat_window.h"
#include "chat/chat_windows.h"
#include "crypto/md5.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"
#include "ui/controls/contact_list_box.h"
#include "ui/main/form1.h"

namespace {

QString CacheFolderOf(const QString& AppData) {
    QString Dir = AppData;
    while (Dir.endsWith('/') || Dir.endsWith('\\'))
        Dir.chop(1);
    return Dir + QStringLiteral("/Vantok");
}

QImage DecodeJpeg(std::span<const uint8_t> Jpeg) {
    QImage Picture;
    if (!Jpeg.empty())
        Picture.loadFromData(Jpeg.data(), static_cast<int>(Jpeg.size()), "JPEG");
    return Picture;
}

}  // namespace

bool ParseContactAvatar(std::span<const uint8_t> Payload, TContactAvatarMessage& Out) {
    Out = TContactAvatarMessage();
    TFrameReader R(Payload);
    uint8_t Code = 0;
    if (!R.U8(Code) || Code != mcContactAvatar || !R.TerminatedField(Out.Login))
        return false;
    const std::span<const uint8_t> Rest = R.RestSpan();
    Out.Jpeg.assign(Rest.begin(), Rest.end());
    return true;
}

QString AvatarCacheFileOf(const QString& AppData, std::span<const uint8_t> Jpeg) {
    if (AppData.isEmpty())
        return QString();
    const std::string Hex =
        Md5Hex(std::string_view(reinterpret_cast<const char*>(Jpeg.data()), Jpeg.size()));
    return CacheFolderOf(AppData) + '/' + QString::fromLatin1(Hex) + QStringLiteral(".jpg");
}

bool WriteAvatarCache(const QString& AppData, std::span<const uint8_t> Jpeg) {
    const QString Path = AvatarCacheFileOf(AppData, Jpeg);
    if (Path.isEmpty() || !QDir().mkpath(CacheFolderOf(AppData)))
        return false;
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const auto Size = static_cast<qint64>(Jpeg.size());
    const bool Ok = File.write(reinterpret_cast<const char*>(Jpeg.data()), Size) == Size;
    File.close();
    if (!Ok)
        File.remove();  // no cut picture stays under the digest of the whole one
    return Ok;
}

TContactAvatarOutcome ApplyContactAvatar(std::vector<Tklient>& List, int Count,
                                         const TContactAvatarMessage& M, const QString& AppData) {
    TContactAvatarOutcome Outcome;
    Count = std::min(Count, static_cast<int>(List.size()) - 1);
    const QImage Decoded = DecodeJpeg(M.Jpeg);
    for (int I = 1; I <= Count; ++I) {
        Tklient& C = List[I];
        if (C.Kind != ckNative || !SameTextNoCase(C.Login, M.Login))
            continue;
        ++Outcome.Matched;
        C.Avatar = Decoded;  // null for no bytes and for bytes that do not decode
        if (Decoded.isNull() || AppData.isEmpty())
            continue;
        WriteAvatarCache(AppData, M.Jpeg);  // a failed write leaves the picture shown
        Outcome.CachedIndex = I;
        break;
    }
    return Outcome;
}

std::vector<int> ChatWindowsShowingAvatar(const TChatPool& Pool, const std::string& Login) {
    std::vector<int> Numbers;
    for (int N = 1; N <= Pool.Count(); ++N) {
        const TChatWinState& W = Pool.Window(N);
        if (W.ContactLogin == Login && W.Proto == cpNative && W.ContactId > 0 && !W.IsRoom)
            Numbers.push_back(N);
    }
    return Numbers;
}

void HandleContactAvatar(TForm1& f) {
    const size_t Len = std::min<size_t>(FrameLength, f.RecvBuffer.size());
    TContactAvatarMessage M;
    if (!ParseContactAvatar({f.RecvBuffer.data(), Len}, M))
        return;
    const QString AppData = GetShellFolder(QStringLiteral("appdata"));
    TContactAvatarOutcome Outcome;
    {
        std::lock_guard<std::mutex> Guard(ContactListLock);
        Outcome = ApplyContactAvatar(ContactList, ContactCount, M, AppData);
    }
    if (!Outcome.CachedIndex)
        return;  // the new state shows at the list's next repaint
    if (f.ListBox1)
        f.ListBox1->RefreshRows();
    const std::string login = ContactList[size_t(Outcome.CachedIndex)].Login;
    for (const int n : ChatWindowsShowingAvatar(ChatWinStates, login))
        if (TForm2* w = ChatWindow(n))
            w->RefreshAvatar();
}
