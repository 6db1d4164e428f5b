// The program's folder in the user's configuration folder, shared by the settings file and the
// saved-password key.
#pragma once

#include <QString>

// The folder "Vantok" in the user's configuration folder (without creating it).
QString UserConfigFolder();
