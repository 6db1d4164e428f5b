// A small one-colour JPEG picture, as a user's avatar file would hold.
#pragma once

#include <QBuffer>
#include <QImage>
#include <string>

inline std::string SampleJpeg(int side, Qt::GlobalColor color) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 70);
    return data.toStdString();
}
