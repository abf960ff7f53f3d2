/*
 * Holds the expected look of the preferences window as one ordered table of 25 rows, which a test
 * walks to compare each control's kind, frame and text with what was built. Rows with a number are
 * looked up by it; the plain captions carry kAnyNumber and are looked up by their text, so two
 * captions must not share one. The table describes a first run, with empty shortcut fields and no
 * sound chosen.
 */
#pragma once
// The preferences window's controls in creation order at a first run: number, kind, frame in the
// window's content and text. Shared by the headless tests and the Qt widgets' tests.

#include <string>
#include <vector>

#include "core/ids.h"
#include "toolkit/headless/headless_records.h"
#include "toolkit/toolkit.h"

namespace kelvary::testing {

struct PreferencesRow {
    int n;  // kAnyNumber: a label, found by its text
    headless::ControlKind kind;
    Rect frame;
    // Left empty for drop-downs and image buttons, whose text the headless test does not compare;
    // a drop-down's entries and a help icon's picture are checked apart.
    std::string text;
};

inline const std::vector<PreferencesRow>& PreferencesLayout() {
    using headless::ControlKind;
    // Built once, on the first call, and handed out by reference, so the rows stay valid until the
    // program ends. A control added to the window needs a row here, since the number of rows is
    // compared with the number of controls made.
    static const std::vector<PreferencesRow> rows = {
        {kAnyNumber, ControlKind::kTextLabel, {20, 24, 300, 25}, "Empty Trash Shortcut"},
        {EmptyShortcutField, ControlKind::kShortcutField, {170, 20, 100, 25}, ""},
        {kAnyNumber, ControlKind::kTextLabel, {20, 64, 300, 25}, "Inspect Trash Shortcut"},
        {InspectShortcutField, ControlKind::kShortcutField, {170, 60, 100, 25}, ""},
        {kAnyNumber, ControlKind::kTextLabel, {20, 104, 300, 25}, "Desktop Trash Shortcut"},
        {DeskShortcutField, ControlKind::kShortcutField, {170, 100, 100, 25}, ""},
        {kAnyNumber, ControlKind::kTextLabel, {20, 144, 300, 25}, "Empty the Trash every"},
        {IntervalCombo, ControlKind::kDropDown, {170, 140, 110, 25}, ""},
        {kAnyNumber, ControlKind::kTextLabel, {20, 184, 300, 25}, "Desktop Trash Size"},
        {SizeCombo, ControlKind::kDropDown, {170, 180, 120, 25}, ""},
        {kAnyNumber, ControlKind::kTextLabel, {20, 214, 300, 25}, "Desktop Trash Style"},
        {StyleCombo, ControlKind::kDropDown, {170, 210, 120, 25}, ""},
        {OnTopCheck,
         ControlKind::kCheckBox,
         {20, 254, 300, 25},
         "Always keep Desktop Trash on top"},
        {OnTopHelpIcon, ControlKind::kImageButton, {240, 258, 32, 32}, ""},
        {ConfirmCheck, ControlKind::kCheckBox, {20, 284, 300, 25}, "Confirm emptying of Trash"},
        {ConfirmHelpIcon, ControlKind::kImageButton, {196, 288, 32, 32}, ""},
        {RightClickCheck,
         ControlKind::kCheckBox,
         {20, 314, 300, 25},
         "Use right-click to Inspect or Empty Trash"},
        {RightClickHelpIcon, ControlKind::kImageButton, {278, 318, 32, 32}, ""},
        {CustomSoundCheck,
         ControlKind::kCheckBox,
         {20, 354, 300, 25},
         "Custom Drag into Trash Sound"},
        {SelectSoundButton, ControlKind::kPushButton, {230, 354, 60, 25}, "Select..."},
        {SoundNameLabel, ControlKind::kTextLabel, {20, 382, 300, 25}, "No custom sound selected"},
        {PlaySoundButton, ControlKind::kPushButton, {20, 380, 48, 22}, "⏵ Play"},
        {CountsCheck, ControlKind::kCheckBox, {20, 410, 280, 25}, "Show Item Counts on Full Trash"},
        {CountsHelpIcon, ControlKind::kImageButton, {224, 414, 32, 32}, ""},
        {LoginCheck, ControlKind::kCheckBox, {20, 450, 300, 25}, "Start at Login"},
    };
    return rows;
}

}  // namespace kelvary::testing
