#include "control_module.h"

#include "control_log.h"

namespace epayment {

namespace {

struct ModuleState {
    std::mutex mutex;
    std::string cardProvider;
};

ModuleState& moduleState() {
    static ModuleState instance;
    return instance;
}

}  // namespace

void loadControlModule() {
    // The locks are function-local statics; touching them here creates them before any caller
    // of the module can race for them.
    logLock();
    ocspLock();
    cardInsertionDialogLock();
    paymentDialogLock();
    // Created here too, so that it outlives a module object that unloads through it at exit.
    moduleState();
    loadLogConfiguration();
}

void unloadControlModule() {
    auto& state = moduleState();
    std::lock_guard lock(state.mutex);
    state.cardProvider.clear();
    state.cardProvider.shrink_to_fit();
}

std::mutex& logLock() {
    static std::mutex lock;
    return lock;
}

std::mutex& ocspLock() {
    static std::mutex lock;
    return lock;
}

std::mutex& cardInsertionDialogLock() {
    static std::mutex lock;
    return lock;
}

std::mutex& paymentDialogLock() {
    static std::mutex lock;
    return lock;
}

void rememberCardProvider(std::string name) {
    auto& state = moduleState();
    std::lock_guard lock(state.mutex);
    state.cardProvider = std::move(name);
}

std::string rememberedCardProvider() {
    auto& state = moduleState();
    std::lock_guard lock(state.mutex);
    return state.cardProvider;
}

}  // namespace epayment
