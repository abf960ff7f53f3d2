#include "prefs/preferences_window.h"
