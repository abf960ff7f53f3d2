/*
 * Drives the update check from the menu event to the alert, against an HTTP server on the loopback
 * interface and a toolkit that records alerts instead of drawing them. A test sets what the server
 * sends, queues the user's answer, then starts the check and pumps the loop until neither a
 * transfer nor an event is left. What was posted, shown, opened and stored in app.state is
 * compared afterwards. The answer has to be queued before the loop runs, because the alert is
 * handled inside it.
 */
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/loop.h"
#include "core/ids.h"
#include "support/local_http_server.h"
#include "support/private_trash.h"
#include "support/temp_home.h"
#include "toolkit/headless/headless_toolkit.h"

namespace kelvary {
namespace {

using namespace std::string_literals;
using headless::BoxKind;
using headless::BoxRecord;
using headless::JournalKind;
using testing::LocalHttpServer;

// Buttons of the update alert in adding order: the rightmost first.
constexpr int kNoThanks = 0;
constexpr int kDownloadNow = 1;
// The same index as kNoThanks, but for the other alert, which has a single button.
constexpr int kOk = 0;

// The tests spell out the running version as 1.06, here and in the expected states, so these texts
// must change together with AppVersion.
const std::string kUpToDateText = "You have the latest version 1.06!";

// `notes` brings a line break for each of its lines, and one more is added at the end. Without
// notes the text therefore ends in two line breaks after "1.06".
std::string Announcement(const std::string& version, const std::string& notes) {
    return "The latest Kelvary is " + version + "\nYou have version 1.06\n" + notes + "\n";
}

// An application on the headless desktop whose version file and download live on a real server
// on the loopback interface.
struct UpdateDesk {
    UpdateDesk() : tk(home.paths()), app(tk, testing::PrivateTrashEnvironment(home)) {
        // Failures the toolkit reports through its handler become test failures instead of passing
        // unnoticed.
        tk.SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
        app.state.LatestVersion = std::string(AppVersion);  // as start-up leaves it
        app.endpoints.VersionFileAddress = server.Url("/kelvary.txt");
        app.endpoints.DownloadAddress = server.Url("/Kelvary.tar.gz");
    }

    // Calling it again changes the answer for later checks, as the test with version 1.08 relies
    // on.
    void Serve(std::string body, std::string status = "200 OK") {
        server.Route("/kelvary.txt", {std::move(status), "", std::move(body)});
    }

    // Chooses "Check for Update" and runs the loop until the check has ended and what it posted
    // was handled; answers the kinds of the events handed out meanwhile.
    std::vector<int> CheckFromMenu() {
        Handle({kind::kMenu, kNone, MenuCheckUpdate, kNone, 0, {}});
        return RunUntilSettled();
    }

    std::vector<int> RunUntilSettled() {
        std::vector<int> handed_out;
        // Both conditions are needed: during the transfer the queue may be empty, and once the
        // transfer is over its answer may still be queued. An event posted by a handler keeps the
        // loop going as well.
        while (tk.HttpGetPending() || !tk.queue().empty()) {
            const std::optional<Event> event = tk.WaitForEvent();
            // A wait may end without an event, for instance when a check finishes silently; the
            // loop condition then decides again.
            if (!event) continue;
            handed_out.push_back(event->kind);
            Handle(*event);
        }
        return handed_out;
    }

    // What the event loop does with the event.
    void Handle(const Event& event) { (void)DispatchEvent(app, event); }

    // The alert just shown, after checking that the application came to the front right before it.
    const BoxRecord& LastAlert() const {
        // EXPECT_GE does not stop the function, so the size is tested again before the entry
        // before the last is read.
        const auto& journal = tk.journal();
        EXPECT_GE(journal.size(), 2u);
        if (journal.size() >= 2) {
            EXPECT_EQ(journal[journal.size() - 2].kind, JournalKind::kBringToFront);
            EXPECT_EQ(journal.back().kind, JournalKind::kBox);
        }
        EXPECT_EQ(tk.boxes().back().kind, BoxKind::kAlert);
        return tk.boxes().back();
    }

    // The order matters: tk is built from home, and app from both. Destruction runs backwards, so
    // app goes before the toolkit it uses, and the home folder goes last.
    testing::TempHome home;
    HeadlessToolkit tk;
    App app;
    LocalHttpServer server;
};

void ExpectAnnouncement(const BoxRecord& box, const std::string& message) {
    EXPECT_EQ(box.title, "A new version is available!");
    EXPECT_EQ(box.text, message);
    EXPECT_EQ(box.buttons, (std::vector<std::string>{"No Thanks!", "Download Now"}));
    // The default is the download, although closing the alert counts as the other button.
    EXPECT_EQ(box.default_button, kDownloadNow);
}

void ExpectUpToDate(const BoxRecord& box) {
    EXPECT_EQ(box.title, "Kelvary");
    EXPECT_EQ(box.text, kUpToDateText);
    EXPECT_EQ(box.buttons, std::vector<std::string>{"Ok"});
    EXPECT_EQ(box.default_button, kOk);
}

// Each row gets a desk of its own, so recorded requests, alerts and the stored version never carry
// over from one row to the next.
TEST(UpdateCheck, AnswerFollowsTheVersionFile) {
    struct Case {
        const char* what;
        std::string status;
        std::string body;
        // The announcement's text; "" with up_to_date false: nothing may be shown.
        std::string announced;
        bool up_to_date;
    };
    // Versions are compared for being different, not newer, which is why 1.05 is announced to a
    // running 1.06. The HTTP status plays no part: the 404 page is ignored for its first line,
    // while a proper version file under a 500 is announced. Notes lose their outer blanks and
    // empty lines. The row with the NUL byte needs the s suffix, since a plain literal would be
    // cut at that byte before it ever reached the server.
    const std::vector<Case> cases = {
        {"the running version", "200 OK", "Kelvary for Linux 1.06\nFixed: nothing\n", "", true},
        {"a new version with notes", "200 OK",
         "Kelvary for Linux 1.07\n  Faster emptying  \n\n   \nFewer bugs\n",
         Announcement("1.07", "Faster emptying\nFewer bugs\n"), false},
        {"the running version, CR LF", "200 OK", "Kelvary for Linux 1.06\r\nA note\r\n", "", true},
        {"a new version, CR LF", "200 OK", "Kelvary for Linux 1.07\r\nA note\r\n\r\n",
         Announcement("1.07", "A note\n"), false},
        {"an older version counts as new", "200 OK", "Kelvary for Linux 1.05\n",
         Announcement("1.05", ""), false},
        {"the product name alone", "200 OK", "Kelvary", Announcement("", ""), false},
        {"a first line without the product name", "200 OK", "Welcome to Kelvary 1.07\n", "", false},
        {"a NUL byte ends the text", "200 OK",
         "Kelvary for Linux 1.07\nFirst note\0Kelvary for Linux 9.99\nhidden\n"s,
         Announcement("1.07", "First note\n"), false},
        {"an error page", "404 Not Found", "<html><body><h1>Not Found</h1></body></html>\n", "",
         false},
        {"a version file under an error status", "500 Internal Server Error",
         "Kelvary for Linux 1.07\n", Announcement("1.07", ""), false},
        {"an empty body", "200 OK", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateDesk desk;
        desk.Serve(c.body, c.status);
        const bool shows = c.up_to_date || !c.announced.empty();
        // An answer is queued only where an alert is due; silent rows get none.
        if (shows) desk.tk.AnswerAlert(c.up_to_date ? kOk : kNoThanks);

        const std::vector<int> posted = desk.CheckFromMenu();

        // Checked for the silent rows too: showing nothing must not come from never having asked.
        EXPECT_EQ(desk.tk.http_gets(), std::vector<std::string>{desk.server.Url("/kelvary.txt")});
        if (!shows) {
            EXPECT_TRUE(posted.empty());
            EXPECT_TRUE(desk.tk.boxes().empty());
            EXPECT_EQ(desk.app.state.LatestVersion, "1.06");
            continue;
        }
        // Stops here if no alert was shown, because LastAlert() reads the last element of that
        // list.
        ASSERT_EQ(desk.tk.boxes().size(), 1u);
        if (c.up_to_date) {
            EXPECT_EQ(posted, std::vector<int>{EventUpToDate});
            ExpectUpToDate(desk.LastAlert());
        } else {
            EXPECT_EQ(posted, std::vector<int>{EventUpdateAvailable});
            ExpectAnnouncement(desk.LastAlert(), c.announced);
        }
        EXPECT_TRUE(desk.tk.opened_urls().empty());
    }
}

// The first address only redirects to the second, so one check makes two requests and the headers
// of both are compared.
TEST(UpdateCheck, RequestCarriesTheFixedUserAgentAndNothingElseOfItsOwnAlsoAfterARedirect) {
    UpdateDesk desk;
    desk.Serve("Kelvary for Linux 1.06\n");
    desk.server.Route("/old/kelvary.txt", {"301 Moved Permanently",
                                           "Location: " + desk.server.Url("/kelvary.txt") + "\r\n",
                                           "<html>Moved</html>"});
    desk.app.endpoints.VersionFileAddress = desk.server.Url("/old/kelvary.txt");
    desk.tk.AnswerAlert(kOk);

    EXPECT_EQ(desk.CheckFromMenu(), std::vector<int>{EventUpToDate});

    ExpectUpToDate(desk.LastAlert());
    const std::vector<std::string> requests = desk.server.Requests();
    // Has to hold before the loop, which uses the index of a request to look up its expected line.
    ASSERT_EQ(requests.size(), 2u);
    const std::vector<std::string> lines = {"GET /old/kelvary.txt HTTP/1.1",
                                            "GET /kelvary.txt HTTP/1.1"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const testing::RequestHead head = testing::ParseRequestHead(requests[i]);
        EXPECT_EQ(head.request_line, lines[i]);
        // The whole list is compared, so an additional header, such as a cookie or a referrer,
        // would fail the test.
        EXPECT_EQ(head.Names(), (std::vector<std::string>{"Accept", "Host", "User-Agent"}));
        EXPECT_EQ(head.Value("User-Agent"), "Mozilla/5.0 Gecko/41.0 Firefox/41.0");
        EXPECT_EQ(head.Value("Accept"), "*/*");
    }
}

TEST(UpdateCheck, NoServerListeningShowsAndPostsNothing) {
    UpdateDesk desk;
    const testing::RefusingPort port;
    desk.app.endpoints.VersionFileAddress = port.Url("/kelvary.txt");

    EXPECT_TRUE(desk.CheckFromMenu().empty());

    EXPECT_EQ(desk.tk.http_gets(), std::vector<std::string>{port.Url("/kelvary.txt")});
    EXPECT_TRUE(desk.tk.boxes().empty());
    // A failed check must not even pull the application in front of what the user is doing.
    EXPECT_EQ(desk.tk.front_requests(), 0);
    EXPECT_EQ(desk.app.state.LatestVersion, "1.06");
}

// What a user does meanwhile: any program event stands for it.
constexpr int kUserMeanwhile = 70000;

TEST(UpdateCheck, BodyOverOneMebibyteShowsNothingAndFreezesNothing) {
    const std::string head = "Kelvary for Linux 1.07\n";
    // With its line break each note takes 100 bytes, so the large body is made of 524288 short
    // lines and not of one huge one.
    const std::string note(99, 'n');
    std::string fifty_megabytes;
    while (fifty_megabytes.size() < 50u * 1024 * 1024) fifty_megabytes += note + "\n";
    struct Case {
        const char* what;
        std::string body;
        bool send_length;
        bool shown;
    };
    // The limit applies to the whole body, first line included. That line has 23 bytes, so the
    // largest accepted body carries 1048553 filler bytes, and one more makes it too long. The row
    // without an announced length shows that the limit also holds when only the bytes received can
    // reveal the size.
    const std::vector<Case> cases = {
        {"fifty megabytes", head + fifty_megabytes, true, false},
        {"fifty megabytes of unannounced length", head + fifty_megabytes, false, false},
        {"one byte over a mebibyte", head + std::string(1024 * 1024 + 1 - head.size(), 'n'), true,
         false},
        {"exactly a mebibyte", head + std::string(1024 * 1024 - head.size(), 'n'), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateDesk desk;
        desk.server.Route("/kelvary.txt", {"200 OK", "", c.body, {}, c.send_length});
        if (c.shown) desk.tk.AnswerAlert(kNoThanks);

        // The check is started first and the user's event posted after it, so the event is queued
        // while the transfer is already under way.
        desk.Handle({kind::kMenu, kNone, MenuCheckUpdate, kNone, 0, {}});
        desk.tk.PostEvent(kUserMeanwhile);
        const std::vector<int> handed_out = desk.RunUntilSettled();

        // The user's event does not wait for the transfer.
        ASSERT_FALSE(handed_out.empty());
        EXPECT_EQ(handed_out[0], kUserMeanwhile);
        EXPECT_EQ(desk.tk.http_gets().size(), 1u);
        if (!c.shown) {
            // The refused transfer posts no event of its own, so the user's event is the only one
            // handed out.
            EXPECT_EQ(handed_out, std::vector<int>{kUserMeanwhile});
            EXPECT_TRUE(desk.tk.boxes().empty());
            EXPECT_EQ(desk.app.state.LatestVersion, "1.06");
            EXPECT_EQ(desk.app.state.ReleaseNotes, "");
            continue;
        }
        EXPECT_EQ(handed_out, (std::vector<int>{kUserMeanwhile, EventUpdateAvailable}));
        ASSERT_EQ(desk.tk.boxes().size(), 1u);
        // The notes are the body without its first line, plus the line break that ends the
        // unterminated note: 1048576 - 23 + 1 = 1048554 bytes.
        EXPECT_EQ(desk.app.state.ReleaseNotes.size(), 1024 * 1024 - head.size() + 1);
    }
}

TEST(UpdateCheck, TricklingServerIsCutOffByTheDeadlineWhileTheLoopGoesOn) {
    UpdateDesk desk;
    // Complete, it would be announced: only its pace keeps it from being shown.
    LocalHttpServer::Response slow{"200 OK", "", "Kelvary for Linux 1.07\nA slow note\n"};
    // The body has 35 bytes, so at one byte a second it would need about half a minute, far beyond
    // the three-second deadline used below.
    slow.byte_interval = std::chrono::seconds(1);
    desk.server.Route("/kelvary.txt", slow);

    // Called directly and not through the menu, because only this way can the test pass a short
    // deadline.
    CheckForUpdate(desk.app, HttpLimits{.deadline = std::chrono::seconds(3)});
    desk.tk.PostEvent(kUserMeanwhile);
    // Chosen again while the first check is under way: no second request.
    desk.Handle({kind::kMenu, kNone, MenuCheckUpdate, kNone, 0, {}});

    const std::optional<Event> meanwhile = desk.tk.WaitForEvent();
    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(meanwhile->kind, kUserMeanwhile);
    // The event came out while the transfer was still open, which proves that the loop was not
    // held up by it.
    EXPECT_TRUE(desk.tk.HttpGetPending());

    // Waits out the deadline. Running into it posts nothing, so the user sees neither an alert nor
    // an error.
    EXPECT_TRUE(desk.RunUntilSettled().empty());
    EXPECT_TRUE(desk.tk.boxes().empty());
    EXPECT_EQ(desk.app.state.LatestVersion, "1.06");
    EXPECT_EQ(desk.tk.http_gets().size(), 1u);
    // The check has ended, so a second GET, had it been made, would have reached the server by now.
    EXPECT_EQ(desk.server.Requests().size(), 1u);
    // The server must notice that its client left: the transfer was really closed at the deadline,
    // not merely ignored.
    EXPECT_TRUE(desk.server.WaitForAbandonedAnswers(1));
}

TEST(UpdateCheck, EndingTheProgramDuringACheckStopsTheTransferAndShowsNothing) {
    UpdateDesk desk;
    LocalHttpServer::Response slow{"200 OK", "", "Kelvary for Linux 1.07\nA slow note\n"};
    slow.byte_interval = std::chrono::seconds(1);
    desk.server.Route("/kelvary.txt", slow);

    // A minute is longer than the slow answer takes, so the deadline cannot be what stops this
    // transfer.
    CheckForUpdate(desk.app);  // the full minute's deadline
    ASSERT_TRUE(desk.tk.HttpGetPending());
    // Ending the program before the server has the request would leave no answer to abandon, and
    // the check further down would fail.
    ASSERT_TRUE(desk.server.WaitForRequests(1));
    desk.tk.EndProgram();

    EXPECT_FALSE(desk.tk.HttpGetPending());
    // The client went away long before the server had sent it all.
    EXPECT_TRUE(desk.server.WaitForAbandonedAnswers(1));
    // No event may be left behind for a loop that has ended.
    EXPECT_TRUE(desk.tk.queue().empty());
    EXPECT_TRUE(desk.tk.boxes().empty());
    EXPECT_EQ(desk.app.state.LatestVersion, "1.06");
}

// The server's file stays the same for the first two checks. The second can announce it again only
// because refusing puts LatestVersion back to the running 1.06.
TEST(UpdateCheck, NoThanksForgetsTheVersionSoTheNextCheckAnnouncesItAgain) {
    UpdateDesk desk;
    desk.Serve("Kelvary for Linux 1.07\nFaster emptying\n");
    const std::string announced = Announcement("1.07", "Faster emptying\n");

    desk.tk.AnswerAlert(kNoThanks);
    EXPECT_EQ(desk.CheckFromMenu(), std::vector<int>{EventUpdateAvailable});
    ExpectAnnouncement(desk.LastAlert(), announced);
    EXPECT_EQ(desk.app.state.LatestVersion, "1.06");

    desk.tk.AnswerAlert(kNoThanks);
    EXPECT_EQ(desk.CheckFromMenu(), std::vector<int>{EventUpdateAvailable});
    // The list of alerts grows over the life of the desk, so the second check makes it two.
    ASSERT_EQ(desk.tk.boxes().size(), 2u);
    ExpectAnnouncement(desk.LastAlert(), announced);

    // The notes of an earlier announcement do not linger in a later one.
    desk.Serve("Kelvary for Linux 1.08\n");
    desk.tk.AnswerAlert(kNoThanks);
    EXPECT_EQ(desk.CheckFromMenu(), std::vector<int>{EventUpdateAvailable});
    // The new file has no notes, so the text must end right after the version lines, without
    // "Faster emptying".
    ExpectAnnouncement(desk.LastAlert(), Announcement("1.08", ""));
    EXPECT_TRUE(desk.tk.opened_urls().empty());
}

// Sent away with Escape or its close button, the offer is a "No Thanks!": nothing is opened and
// the version is not taken for installed.
TEST(UpdateCheck, DismissedOfferOpensNoDownload) {
    UpdateDesk desk;
    desk.Serve("Kelvary for Linux 1.07\nFaster emptying\n");

    // Queued like an answer, but it closes the alert without choosing a button.
    desk.tk.DismissBox(BoxKind::kAlert);
    EXPECT_EQ(desk.CheckFromMenu(), std::vector<int>{EventUpdateAvailable});
    EXPECT_TRUE(desk.LastAlert().dismissed);
    EXPECT_TRUE(desk.tk.opened_urls().empty());
    EXPECT_EQ(desk.app.state.LatestVersion, "1.06");
}

// Accepting stores 1.07 as the latest version. The unchanged file then matches the stored version,
// and the second check reports up to date instead of offering the same download again.
TEST(UpdateCheck, DownloadNowOpensTheDownloadAndTheNextCheckAnswersUpToDate) {
    UpdateDesk desk;
    desk.Serve("Kelvary for Linux 1.07\nFaster emptying\n");

    desk.tk.AnswerAlert(kDownloadNow);
    EXPECT_EQ(desk.CheckFromMenu(), std::vector<int>{EventUpdateAvailable});
    EXPECT_EQ(desk.tk.opened_urls(), std::vector<std::string>{desk.server.Url("/Kelvary.tar.gz")});
    EXPECT_EQ(desk.app.state.LatestVersion, "1.07");

    desk.tk.AnswerAlert(kOk);
    EXPECT_EQ(desk.CheckFromMenu(), std::vector<int>{EventUpToDate});
    ASSERT_EQ(desk.tk.boxes().size(), 2u);
    // The alert still names the running version, 1.06, although the stored one is now 1.07.
    ExpectUpToDate(desk.LastAlert());
    // Opened addresses accumulate as well: still one means that the second check opened nothing.
    EXPECT_EQ(desk.tk.opened_urls().size(), 1u);
}

}  // namespace
}  // namespace kelvary
