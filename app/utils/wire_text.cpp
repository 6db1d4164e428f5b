/*
 * Converts text between wire bytes and QString, with a new code page converter for each call.
 */
#include "app/utils/wire_text.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr const char* WireCodePage = "windows-1250";

// The view shares the caller's bytes, which must outlive it.
QByteArrayView View(std::string_view Bytes) {
    return QByteArrayView(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
}

}  // namespace

QString FromCp1250(std::string_view Bytes) {
    QStringDecoder Decoder(WireCodePage);
    return Decoder.decode(View(Bytes));
}

std::string ToCp1250(const QString& Text) {
    QStringEncoder Encoder(WireCodePage);
    const QByteArray Bytes = Encoder.encode(Text);
    return std::string(Bytes.constData(), static_cast<size_t>(Bytes.size()));
}

QString FromUtf8Field(std::string_view Bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call.
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing the result as a QString runs the decoding, so hasError must be asked after this
    // line.
    const QString Text = Decoder.decode(View(Bytes));
    if (Decoder.hasError() || Text.isEmpty() || Text == QLatin1String(" ")) {
        return FromCp1250(Bytes);
    }
    return Text;
}

std::string ToUtf8(const QString& Text) {
    const QByteArray Bytes = Text.toUtf8();
    return std::string(Bytes.constData(), static_cast<size_t>(Bytes.size()));
}
