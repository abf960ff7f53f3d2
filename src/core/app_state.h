#pragma once
// AppState: the one record of the program's settings and run-time values.
//
// Settings are named after their keys in the preferences file and held at the width the program
// works with: bytes are unsigned 8-bit, shorts signed 16-bit, longs signed 64-bit. Boolean settings
// are bytes holding 0 or 1; handlers flip them as 1 - value and test for exactly 1 or 0, so a
// stored value outside 0 and 1 behaves as neither.

#include <cstdint>
#include <optional>
#include <string>

#include "core/trash_count_memory.h"

namespace kelvary {

struct AppState {
    // ---- Settings ----
    std::string ShortKey1;             // hot key that empties the Trash; empty means none
    std::string ShortKey2;             // hot key that opens the Trash
    std::string ShortKey3;             // hot key that shows or hides the desktop trash
    std::int64_t RefreshInterval = 0;  // auto-empty interval in minutes
    std::uint8_t AutoEmptyTrash = 0;
    std::uint8_t ShowTrashOnDesk = 0;
    std::uint8_t DeskTrashIconSize = 0;  // index into 96, 128, 160, 192, 64 pixels
    std::uint8_t ConfirmEmpty = 0;
    std::uint8_t RightMenu = 0;  // 1: right click shows the pop-up menu; 0: double click opens
    std::int16_t WindowX = 0;    // top-left corner of the desktop trash
    std::int16_t WindowY = 0;
    std::uint8_t WinScrn = 0;         // screen holding the desktop trash; 255 for none
    std::uint8_t StickyTrashWin = 0;  // 1: the desktop trash floats above other windows
    std::uint8_t DeskTrashIconStyle = 0;
    std::uint8_t CustomSound = 0;
    std::string SfxAppName;       // full path of the custom sound
    std::uint8_t CountColor = 0;  // 1: a full desktop trash shows the number of items
    std::uint8_t Login = 0;
    std::int64_t NoWelcome = 0;

    // ---- Run-time values ----
    std::string LatestVersion;   // newest version known in this run
    std::string ReleaseNotes;    // notes of that version
    std::string ResourceFolder;  // where the program's pictures and sounds are, ending with "/"
    bool HotkeysReady = false;   // the system hot-key handler is installed
    std::uint16_t DeskTrashPixelSize = 0;  // side of the desktop trash; 0 before any valid size
    std::uint8_t TrashIsFull = 0;          // the last count of the Trash found something
    bool EmptyUnderWay = false;  // an empty runs in the background and has not reported yet
    // The Toolkit sound of the custom sound started last (a drop's or the Play button's), kept
    // after it ended until the next start replaces it; none before the first.
    std::optional<int> DropSoundPlayer;
    // Each build of the can and each count the Trash really went through (not one reused)
    // written on standard error, for the system tests and the figures.
    bool TraceCan = false;

    // The Trash's count for the event being handled (trash_count_memory.h).
    TrashCountMemory TrashCount;
};

}  // namespace kelvary
