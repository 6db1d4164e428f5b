// The transfers window with sample transfers and the file-exists dialog (nothing is sent).
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

void ShootSampleTransfers(const QString& Lang,
                          const std::function<void(QWidget*, const QString&)>& Shoot);
