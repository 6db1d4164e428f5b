// The history viewer over a sample history file, and its date picker.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

void ShootSampleHistory(const QString& Lang,
                        const std::function<void(QWidget*, const QString&)>& Shoot);
