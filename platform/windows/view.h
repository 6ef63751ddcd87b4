// The view half of a window: a QWidget that draws what its presenter publishes.
#pragma once

#include "platform/windows/gui_thread.h"
#include "platform/windows/presenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>

namespace platform::windows {

// Subscribes `view` to `presenter`: `draw` runs on the GUI thread with every published state, at
// once with the current one, and no more once the view is gone. A presenter that publishes from a
// worker waits until the view has drawn (the state it hands over stays valid meanwhile).
template <class State>
void bindView(Presenter<State>& presenter, QWidget& view, std::function<void(const State&)> draw) {
    QPointer<QWidget> alive(&view);
    presenter.subscribe([alive, draw = std::move(draw)](const State& state) {
        callOnGuiThread([&] {
            if (alive) draw(state);
        });
    });
}

}  // namespace platform::windows
