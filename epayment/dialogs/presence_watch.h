// SCPresenceThread: watches the card beside a signing dialog and reports to it (1 card present or
// container opened, 2 removed, 3 provider error, 32000 time-out) through a callback that runs on
// the watch's thread (the dialog posts it to itself).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "epayment/card_provider.h"

namespace epayment::dialogs {

using PresenceReport = std::function<void(int value)>;

struct PresenceTiming {
    std::chrono::milliseconds poll{100};
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

class PresenceWatch {
public:
    // Payment dialog: reports 1 at once, then polls the card's presence until stopped.
    static std::unique_ptr<PresenceWatch> watchCard(CardContext& context, PresenceReport report,
                                                    PresenceTiming timing = {});
    // Insertion dialog: tries to open the provider's default container until it opens (the
    // context is kept, then 1), the provider fails otherwise than "no card" (3), or the time-out
    // passes (32000).
    static std::unique_ptr<PresenceWatch> waitForContainer(std::string providerName, PresenceReport report,
                                                           PresenceTiming timing = {});
    // Sets the stop flag and waits for the thread (it ends within one poll).
    ~PresenceWatch();
    void stop() { stop_ = true; }
    // The context opened by waitForContainer, once it has reported 1.
    std::unique_ptr<CardContext> takeContext();

private:
    PresenceWatch() = default;
    void pollPresence(CardContext& context, PresenceReport report, PresenceTiming timing);
    void pollContainer(const std::string& providerName, PresenceReport report, PresenceTiming timing);
    bool pause(std::chrono::milliseconds interval);

    std::atomic<bool> stop_{false};
    std::unique_ptr<CardContext> opened_;
    std::thread thread_;
};

}  // namespace epayment::dialogs
