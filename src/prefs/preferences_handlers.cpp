#include "prefs/preferences_handlers.h"
