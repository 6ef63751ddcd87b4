// The plain half of a window: a presenter holds the window's state and the rules that change it,
// and knows nothing of Qt. A view subscribes, draws the state it is handed, and turns the user's
// clicks and keys into presenter calls. Presenters are tested on their own; views stay thin.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace platform::windows {

template <class State>
class Presenter {
public:
    using Listener = std::function<void(const State&)>;

    virtual ~Presenter() = default;

    const State& state() const { return state_; }

    // A listener is called with the new state after every published change, and once at once.
    void subscribe(Listener listener) {
        listeners_.push_back(std::move(listener));
        listeners_.back()(state_);
    }

protected:
    Presenter() = default;
    explicit Presenter(State initial) : state_(std::move(initial)) {}

    // Changes the state through `change`, then tells every listener.
    template <class Change>
    void update(Change&& change) {
        std::forward<Change>(change)(state_);
        publish();
    }

    State& mutableState() { return state_; }
    void publish() {
        for (auto& listener : listeners_) listener(state_);
    }

private:
    State state_{};
    std::vector<Listener> listeners_;
};

}  // namespace platform::windows
