// Time a signing request spends with its outside parties: the card's token (the signatures,
// with the PIN login they need) and the OCSP responder (the round trip). Collected only for a
// thread that installs a record (the benchmark does); nothing is measured otherwise.
#pragma once

#include <chrono>

namespace epayment {

struct ExternalTimes {
    std::chrono::nanoseconds token{};
    std::chrono::nanoseconds ocsp{};
};

void collectExternalTimes(ExternalTimes* record);  // for the calling thread; null stops
ExternalTimes* externalTimes();

// Adds the time of its scope to one of the record's fields.
class ExternalTimer {
public:
    explicit ExternalTimer(std::chrono::nanoseconds ExternalTimes::*field)
        : record_(externalTimes()), field_(field), start_(std::chrono::steady_clock::now()) {}
    ~ExternalTimer() {
        if (record_) record_->*field_ += std::chrono::steady_clock::now() - start_;
    }
    ExternalTimer(const ExternalTimer&) = delete;
    ExternalTimer& operator=(const ExternalTimer&) = delete;

private:
    ExternalTimes* record_;
    std::chrono::nanoseconds ExternalTimes::*field_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace epayment
