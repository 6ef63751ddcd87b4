// What the control module sets up when it loads and tears down when it unloads: the log
// configuration and the process-wide state that several parts of the signing control share.
#pragma once

#include <mutex>
#include <string>

namespace epayment {

void loadControlModule();
void unloadControlModule();

// The four process-wide locks. They exist for the whole life of the process, so a call made
// before the module is loaded, or while another thread unloads it, still finds a valid lock.
std::mutex& logLock();
std::mutex& ocspLock();
std::mutex& cardInsertionDialogLock();
std::mutex& paymentDialogLock();

// The card provider name found by the last personal-store lookup; forgotten at unload.
void rememberCardProvider(std::string name);
std::string rememberedCardProvider();

}  // namespace epayment
