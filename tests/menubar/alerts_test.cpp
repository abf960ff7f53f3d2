/*
 * Checks alerts, the About box and the link items on the headless toolkit, where boxes and opened
 * addresses are recorded for the test to read. A test first says how the coming box will end, with
 * AnswerAlert or DismissBox, because ShowAlert returns only once it has an answer. Tests that go
 * through the menu call BuildStatusItem before Choose, which picks the item and runs its event
 * through the loop's dispatch. Addresses are taken from the App's endpoints, so a test replaces
 * them there before choosing an item.
 */
#include "menubar/alerts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ids.h"
#include "menubar/menu_desk.h"
#include "menubar/status_menu.h"

namespace kelvary {
namespace {

using headless::BoxKind;
using testing::MenuDesk;

TEST(ShowAlert, ButtonOrderDefaultAndAnswers) {
    // Two countings meet here. default_button and answer number the titles from 1, first before
    // second; pressed_index and default_index number the buttons from 0 as they were added, second
    // title first.
    struct Case {
        int default_button;
        std::string first;
        std::string second;
        int pressed_index;  // in adding order
        std::vector<std::string> buttons;
        int default_index;
        int answer;
    };
    // The second title is added first and stands at the right edge.
    const Case cases[] = {
        {1, "Download Now", "No Thanks!", 0, {"No Thanks!", "Download Now"}, 1, 2},
        {1, "Download Now", "No Thanks!", 1, {"No Thanks!", "Download Now"}, 1, 1},
        {2, "See My Other Apps", "Ok", 0, {"Ok", "See My Other Apps"}, 0, 2},
        {1, "Ok", "", 0, {"Ok"}, 0, 1},
    };
    for (const Case& c : cases) {
        MenuDesk desk;
        // In the first case button 0 is "No Thanks!", the second title, so the answer is 2;
        // pressing button 1 gives 1. With an empty second title only "Ok" is added, and button 0
        // gives 1.
        desk.tk.AnswerAlert(c.pressed_index);
        const int answer =
            ShowAlert(desk.app, "Title", "Message", "note", c.default_button, c.first, c.second);
        ASSERT_EQ(desk.tk.boxes().size(), 1u);
        const auto& box = desk.tk.boxes()[0];
        EXPECT_EQ(box.kind, BoxKind::kAlert);
        EXPECT_EQ(box.title, "Title");
        EXPECT_EQ(box.text, "Message");
        EXPECT_EQ(box.buttons, c.buttons);
        EXPECT_EQ(box.default_button, c.default_index);
        EXPECT_EQ(answer, c.answer);
    }
}

// An alert closed by the system ending the program answers neither button, so the caller that
// opens a link or forgets a version on one of them does nothing.
TEST(ShowAlert, ClosedUnansweredAnswersNeitherButton) {
    for (const std::string second : {"No Thanks!", ""}) {
        MenuDesk desk;
        // The callback runs while the box is open. The program ending there overrides the button 0
        // asked for; the 0 expected below is an answer, not that index, and matches neither
        // title's number.
        desk.tk.AnswerAlert(0, false, [](HeadlessToolkit& tk) { tk.SimulateTermination(); });
        EXPECT_EQ(ShowAlert(desk.app, "Title", "Message", "note", 1, "Download Now", second), 0)
            << "second button \"" << second << "\"";
    }
}

// Escape or the close button answer the secondTitle button, the only one when there is one.
TEST(ShowAlert, DismissedAnswersTheSecondTitleButton) {
    for (const std::string second : {"No Thanks!", ""}) {
        MenuDesk desk;
        desk.tk.DismissBox(BoxKind::kAlert);
        EXPECT_EQ(ShowAlert(desk.app, "Title", "Message", "note", 1, "Download Now", second),
                  second.empty() ? 1 : 2)
            << "second button \"" << second << "\"";
    }
}

TEST(About, DismissedOpensNothingAndUnlocksTheMenu) {
    MenuDesk desk;
    BuildStatusItem(desk.app);
    desk.tk.DismissBox(BoxKind::kAlert);

    EXPECT_EQ(desk.Choose(MenuAbout), Dispatch::kHandled);

    ASSERT_EQ(desk.tk.boxes().size(), 1u);
    EXPECT_TRUE(desk.tk.boxes()[0].dismissed);
    // Dismissing counts as the second title, which is "Ok" in this box, so the link is not
    // followed.
    EXPECT_TRUE(desk.tk.opened_urls().empty());
    EXPECT_TRUE(desk.tk.FindMenuItem(MenuAbout)->enabled);
}

TEST(About, OkIsTheDefaultAndOpensNothing) {
    MenuDesk desk;
    BuildStatusItem(desk.app);
    desk.tk.AnswerAlert(0);  // Return: the default button

    EXPECT_EQ(desk.Choose(MenuAbout), Dispatch::kHandled);

    ASSERT_EQ(desk.tk.boxes().size(), 1u);
    const auto& box = desk.tk.boxes()[0];
    EXPECT_EQ(box.title, "Kelvary v1.06\n(Intel)");
    EXPECT_TRUE(box.text.starts_with("\nA Trash enhancer for Linux desktops\n")) << box.text;
    // "See My Other Apps" stands to the left of the rightmost "Ok", which is the default.
    EXPECT_EQ(box.buttons, (std::vector<std::string>{"Ok", "See My Other Apps"}));
    EXPECT_EQ(box.default_button, 0);
    EXPECT_TRUE(desk.tk.opened_urls().empty());
    EXPECT_EQ(desk.tk.front_requests(), 1);
}

TEST(About, SeeMyOtherAppsOpensItsAddress) {
    MenuDesk desk;
    BuildStatusItem(desk.app);
    desk.app.endpoints.OtherAppsAddress = "https://apps.kelvary.example/list";
    // Button 1 is the one added second, "See My Other Apps".
    desk.tk.AnswerAlert(1);

    desk.Choose(MenuAbout);

    EXPECT_EQ(desk.tk.opened_urls(), std::vector<std::string>{"https://apps.kelvary.example/list"});
}

TEST(About, OnlyCheckForUpdateWhileOpenAndEveryCommandAfterwards) {
    MenuDesk desk;
    BuildStatusItem(desk.app);
    // The preferences window is open, so its menu item is disabled before the box.
    desk.tk.DisableMenuItem(StatusMenu, MenuPreferences, true);
    std::vector<int> enabled_during;
    desk.tk.AnswerAlert(0, false, [&](HeadlessToolkit& tk) {
        // The loop needs the ids from MenuTitle to MenuQuit to be consecutive and all present in
        // the menu, since each item found is used at once.
        for (int id = MenuTitle; id <= MenuQuit; ++id) {
            if (tk.FindMenuItem(id)->enabled) enabled_during.push_back(id);
        }
    });

    desk.Choose(MenuAbout);

    EXPECT_EQ(enabled_during, std::vector<int>{MenuCheckUpdate});
    // Closing the box enables each of these items whatever it was before, so Preferences comes
    // back enabled too. The title is left out, as it stays disabled.
    for (int id = MenuEmptyTrash; id <= MenuQuit; ++id) {
        EXPECT_TRUE(desk.tk.FindMenuItem(id)->enabled) << "item " << id;
    }
    EXPECT_FALSE(desk.tk.FindMenuItem(MenuTitle)->enabled);
}

TEST(Links, EachItemOpensItsAddress) {
    MenuDesk desk;
    BuildStatusItem(desk.app);
    desk.app.endpoints.FeedbackAddress = "https://kelvary.example/feedback";
    desk.app.endpoints.FaqAddress = "https://kelvary.example/faq";
    desk.app.endpoints.UserGuideAddress = "https://kelvary.example/guide.pdf";
    desk.app.endpoints.DonateAddress = "https://kelvary.example/coffee";

    for (int item : {MenuFeedback, MenuFaq, MenuUserGuide, MenuDonate}) {
        EXPECT_EQ(desk.Choose(item), Dispatch::kHandled);
    }

    EXPECT_EQ(desk.tk.opened_urls(),
              (std::vector<std::string>{
                  "https://kelvary.example/feedback", "https://kelvary.example/faq",
                  "https://kelvary.example/guide.pdf", "https://kelvary.example/coffee"}));
    EXPECT_TRUE(desk.tk.boxes().empty());
    EXPECT_EQ(desk.tk.front_requests(), 0);
}

TEST(Links, OnlyValidAddressesAreOpened) {
    // The refused ones fail for different reasons: empty text, no scheme, a bare space, a percent
    // sign without two hex digits, a scheme starting with a digit, a newline, and a character
    // outside ASCII.
    const struct {
        const char* address;
        bool opened;
    } cases[] = {
        {"https://kelvary.example/faq?lang=en#top", true},
        {"mailto:hello@kelvary.example", true},
        {"https://kelvary.example/a%20b", true},
        {"", false},
        {"not an address", false},
        {"kelvary.example/faq", false},
        {"https://kelvary.example/a b", false},
        {"https://kelvary.example/%zz", false},
        {"https://kelvary.example/%2", false},
        {"1http://kelvary.example", false},
        {"https://kelvary.example/\n", false},
        {"https://kelvary.example/é", false},
    };
    for (const auto& c : cases) {
        MenuDesk desk;
        OpenLink(desk.app, c.address);
        EXPECT_EQ(desk.tk.opened_urls().size(), c.opened ? 1u : 0u) << c.address;
    }
}

TEST(Links, AnAddressNothingCanOpenIsIgnored) {
    MenuDesk desk;
    // The address itself is valid, so it is the opening that fails, and no box may appear for it.
    desk.tk.SetOpenUrlFails(true);
    OpenLink(desk.app, "https://kelvary.example/faq");
    EXPECT_TRUE(desk.tk.boxes().empty());
}

TEST(Endpoints, BuiltInAddressesCanBeOpened) {
    const Endpoints e;
    for (const std::string& address :
         {e.OtherAppsAddress, e.FeedbackAddress, e.FaqAddress, e.UserGuideAddress, e.DonateAddress,
          e.DownloadAddress, e.VersionFileAddress}) {
        // A fresh desk for each address keeps opened_urls to that one. An address that OpenLink
        // refuses would leave the list empty.
        MenuDesk desk;
        OpenLink(desk.app, address);
        EXPECT_EQ(desk.tk.opened_urls(), std::vector<std::string>{address});
    }
}

}  // namespace
}  // namespace kelvary
