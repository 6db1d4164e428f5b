// The tabbed chat container with three conversations, one of them waiting unseen.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

void ShootSampleChatTabs(const QString& Lang,
                         const std::function<void(QWidget*, const QString&)>& Shoot);
