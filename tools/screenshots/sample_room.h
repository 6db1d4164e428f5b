// A room window with members in their colours, the join window and the member-colour window.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

void ShootSampleRoom(const QString& Lang,
                     const std::function<void(QWidget*, const QString&)>& Shoot);
