#include "prefs/custom_sound.h"
