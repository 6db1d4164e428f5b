/*
 * Splits an avatar message into a login and picture bytes, decodes the bytes and hands the image
 * to the matching list entries. ApplyContactAvatar takes what ParseContactAvatar filled in and
 * stores the original bytes, not the decoded image, through WriteAvatarCache. The file name comes
 * from the content, so equal pictures share one file.
 */
#include "session/contacts/contact_avatar.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>

#include "crypto/md5.h"
#include "session/avatar_jpeg.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

namespace {

QString CacheFolderOf(const QString& AppData) {
    QString Dir = AppData;
    // Trailing separators go first, so "C:/Data//" gives "C:/Data/Vantok".
    while (Dir.endsWith('/') || Dir.endsWith('\\'))
        Dir.chop(1);
    return Dir + QStringLiteral("/Vantok");
}


}  // namespace

bool ParseContactAvatar(std::span<const uint8_t> Payload, TContactAvatarMessage& Out) {
    // Cleared first, so a reused Out carries nothing over from an earlier message.
    Out = TContactAvatarMessage();
    TFrameReader R(Payload);
    uint8_t Code = 0;
    if (!R.U8(Code) || Code != mcContactAvatar || !R.TerminatedField(Out.Login))
        return false;
    // The picture runs to the end of the payload; JPEG data itself contains 0xFF bytes, so no
    // terminator can be looked for.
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
    // The path is tested before mkpath, as an empty AppData would otherwise name a folder at the
    // file system's root.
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
    // The last valid index is size - 1; an empty list gives -1 and the loop does not run.
    Count = std::min(Count, static_cast<int>(List.size()) - 1);
    const QImage Decoded = DecodeAvatarJpeg(M.Jpeg);
    for (int I = 1; I <= Count; ++I) {
        Tklient& C = List[I];
        if (C.Kind != ckNative || !SameTextNoCase(C.Login, M.Login))
            continue;
        ++Outcome.Matched;
        C.Avatar = Decoded;  // null for no bytes and for bytes that do not decode
        // Without a picture or a cache folder the search goes on, so three matching entries give
        // Matched 3 and CachedIndex 0. Otherwise it stops at the first match with Matched 1.
        if (Decoded.isNull() || AppData.isEmpty())
            continue;
        WriteAvatarCache(AppData, M.Jpeg);  // a failed write leaves the picture shown
        Outcome.CachedIndex = I;
        break;
    }
    return Outcome;
}
