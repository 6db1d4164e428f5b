// The video call's windows: the prompt in both faces, the video window with a decoded picture
// of the test camera, and the full-screen window (nothing is sent, no engine runs).
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

void ShootSampleVideo(const QString& Lang,
                      const std::function<void(QWidget*, const QString&)>& Shoot);
