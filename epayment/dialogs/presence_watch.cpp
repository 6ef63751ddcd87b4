/*
 * Runs the card watch for the signing dialogs on a background thread. Each factory starts one
 * thread: it either polls the card-inserted flag of an open context, or keeps trying to open the
 * provider's container, and it passes each outcome to the report callback as a single int. The
 * atomic stop flag, set by stop() or the destructor, ends polling within one pause slice, and the
 * destructor then joins. The opened context is written by the thread and read only by takeContext
 * after a join, so that join is what hands it over.
 */
#include "epayment/dialogs/presence_watch.h"

#include "epayment/cert_codes.h"
#include "epayment/control_log.h"
#include "epayment/dialogs/payment_dialog_presenter.h"

namespace epayment::dialogs {

// The thread keeps the watch's raw pointer, which stays valid because the destructor joins before
// the object goes. `context` is captured by reference, so the caller must keep it alive until the
// watch is destroyed.
std::unique_ptr<PresenceWatch> PresenceWatch::watchCard(CardContext& context, PresenceReport report,
                                                        PresenceTiming timing) {
    std::unique_ptr<PresenceWatch> watch(new PresenceWatch());
    watch->thread_ = std::thread(
        [w = watch.get(), &context, report = std::move(report), timing] { w->pollPresence(context, report, timing); });
    return watch;
}

std::unique_ptr<PresenceWatch> PresenceWatch::waitForContainer(std::string providerName, PresenceReport report,
                                                               PresenceTiming timing) {
    std::unique_ptr<PresenceWatch> watch(new PresenceWatch());
    watch->thread_ = std::thread([w = watch.get(), name = std::move(providerName), report = std::move(report), timing] {
        w->pollContainer(name, report, timing);
    });
    return watch;
}

PresenceWatch::~PresenceWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<CardContext> PresenceWatch::takeContext() {
    // Only after the thread has handed it over (it ends right after reporting 1).
    if (thread_.joinable()) thread_.join();
    return std::move(opened_);
}

// Waits `interval` in short slices; false when the stop flag was set meanwhile.
bool PresenceWatch::pause(std::chrono::milliseconds interval) {
    const auto until = std::chrono::steady_clock::now() + interval;
    // Each slice sleeps at most 10 ms, so a stop is noticed within about 10 ms. A 100 ms interval
    // is about ten slices.
    while (!stop_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min(interval, std::chrono::milliseconds(10)));
    return !stop_;
}

void PresenceWatch::pollPresence(CardContext& context, PresenceReport report, PresenceTiming timing) {
    // The first report comes before any check, so the dialog treats the card as present as soon as
    // the watch starts.
    report(REPORT_CARD_PRESENT);
    while (!stop_) {
        uint32_t inserted = 0;
        // A non-zero return is a provider error. It ends the watch with report 3 and no further
        // polling.
        if (const uint32_t error = context.cardInserted(inserted)) {
            logFailedCall("CryptGetProvParam(GPP_CARD_INSERTED)", error);
            report(REPORT_PROVIDER_ERROR);
            return;
        }
        if (inserted == 0) {
            report(REPORT_CARD_REMOVED);
            return;
        }
        if (!pause(timing.poll)) return;
    }
}

void PresenceWatch::pollContainer(const std::string& providerName, PresenceReport report, PresenceTiming timing) {
    const auto start = std::chrono::steady_clock::now();
    while (!stop_) {
        std::unique_ptr<CardContext> context;
        const uint32_t error = CardContext::acquire(providerName, "", context);
        if (error == 0) {
            // opened_ is set before reporting, so takeContext, which joins first, always finds it.
            opened_ = std::move(context);
            report(REPORT_CARD_PRESENT);
            return;
        }
        // NTE_BAD_KEYSET is the only error that keeps the loop going. Any other error ends with
        // report 3.
        if (error != NTE_BAD_KEYSET) {
            logFailedCall("CryptAcquireContext", error);
            report(REPORT_PROVIDER_ERROR);
            return;
        }
        // The time-out counts from the first attempt and is checked after each failed one, so a
        // container that opens late still wins. With the default 100 ms poll and 60 s time-out,
        // that is roughly 600 attempts before 32000.
        if (std::chrono::steady_clock::now() - start > timing.timeout) {
            report(REPORT_TIMEOUT);
            return;
        }
        if (!pause(timing.poll)) return;
    }
}

}  // namespace epayment::dialogs
