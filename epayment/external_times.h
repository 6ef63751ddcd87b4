// Time a signing request spends with its outside parties: the card's provider (every call, the
// PIN prompt included; and, within it, the two signatures) and the OCSP responder (the round trip). Collected only for a
// thread that installs a record (the benchmark does); nothing is measured otherwise.
#pragma once

#include <chrono>

namespace epayment {

struct ExternalTimes {
    std::chrono::nanoseconds token{};       // every provider call
    std::chrono::nanoseconds signatures{};  // the two signing calls (part of `token`)
    std::chrono::nanoseconds ocsp{};
    std::chrono::nanoseconds ExternalTimes::*open = nullptr;  // the field a timer runs for
};

void collectExternalTimes(ExternalTimes* record);  // for the calling thread; null stops
ExternalTimes* externalTimes();

// Adds the time of its scope to one of the record's fields; a timer inside another of the same
// field adds nothing of its own.
class ExternalTimer {
public:
    explicit ExternalTimer(std::chrono::nanoseconds ExternalTimes::*field)
            : record_(externalTimes()), field_(field), start_(std::chrono::steady_clock::now()) {
        if (record_ && record_->open == field_) record_ = nullptr;
        if (record_) record_->open = field_;
    }
    ~ExternalTimer() {
        if (!record_) return;
        record_->*field_ += std::chrono::steady_clock::now() - start_;
        record_->open = nullptr;
    }
    ExternalTimer(const ExternalTimer&) = delete;
    ExternalTimer& operator=(const ExternalTimer&) = delete;

private:
    ExternalTimes* record_;
    std::chrono::nanoseconds ExternalTimes::*field_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace epayment
