// A control's hold on the panel it built inside the host's window: the panel widget, deleted with
// the handle unless the host's window took it down first.
#pragma once

namespace pickers {

class PanelHandle {
public:
    virtual ~PanelHandle() = default;
    virtual void* widget() const = 0;  // the panel's QWidget*; null once the window deleted it
};

}  // namespace pickers
