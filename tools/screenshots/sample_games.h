// The three game windows mid-game, played with sample contacts through the game controller
// (nothing is sent).
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// Needs the sample contact list (own id 1, contacts 11 and 13 online). Shoot saves a window
// under a name; the games are ended afterwards.
void ShootSampleGames(const QString& Lang,
                      const std::function<void(QWidget*, const QString&)>& Shoot);
