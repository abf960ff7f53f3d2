#pragma once
// The web addresses the program opens and fetches. Their values are chosen when the program is
// built (see the KELVARY_*_ADDRESS cache variables); a test points them at its own server.

#include <string>

#include "core/build_config.h"

namespace kelvary {

struct Endpoints {
    std::string OtherAppsAddress = build_config::kOtherAppsAddress;  // About: "See My Other Apps"
    std::string FeedbackAddress = build_config::kFeedbackAddress;    // "Give Feedback"
    std::string FaqAddress = build_config::kFaqAddress;              // "FAQs"
    std::string UserGuideAddress = build_config::kUserGuideAddress;  // "Kelvary User Guide"
    std::string DonateAddress = build_config::kDonateAddress;        // "Buy me a Coffee!"
    std::string DownloadAddress = build_config::kDownloadAddress;    // the update's "Download Now"
    std::string VersionFileAddress = build_config::kVersionFileAddress;  // the update check
};

}  // namespace kelvary
