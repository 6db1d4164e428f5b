#include "session/ui_standins.h"
