#pragma once
// What each control of the preferences window does, and closing the window.
