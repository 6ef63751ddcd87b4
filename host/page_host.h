// The page host: runs a page script (JavaScript, duktape) with the globals a page of the banking
// application uses on the workstation:
//
//   new ActiveXObject(progid)          creates a control (also "clsid:{...}"); refused unless
//                                      the class is registered as safe for scripting
//   obj.Name(args...)                  calls a method through the dispatch table (name lookup is
//                                      case-insensitive, as IDispatch::GetIDsOfNames)
//   obj.Name / obj.Name = value        property get / put
//   obj.invoke(dispid, args...)        calls a method by its dispid, also members that the type
//                                      library does not describe
//   print(...)                         writes its arguments, separated by blanks, as one line to
//                                      standard output
//   scriptArgs                         the arguments after the script's name
//
// A failed HRESULT becomes a JavaScript Error whose message names the member and the code, with
// the properties `number` (the HRESULT as a signed 32-bit number, as a browser gives it) and
// `hresult` (the code as "0x8002000E"); a page may catch it.
//
// With a window (qorda-page --window), the page also has:
//
//   page.place(control, x, y, width, height)   shows a visual control's panel at that place
//   page.button(text, function)                adds a page button (its object name is its text)
//   page.close()                               ends the page
//
// The script's top level runs first, then the window's event loop until the page closes.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::controls {
class Control;
}

namespace host {

// The window a page draws in; the page host's JavaScript side talks to it only through this.
class PageSurface {
public:
    virtual ~PageSurface() = default;
    // Builds the control's panel in the window; the error text when the control has none.
    virtual std::string place(platform::controls::Control& control, int x, int y, int width, int height) = 0;
    virtual void addButton(const std::string& text, std::function<void()> onClick) = 0;
    virtual void close() = 0;
    virtual bool closed() const = 0;
    // Shows the window and runs its event loop until the page closes.
    virtual void run() = 0;
    // Takes the panels down and lets the placed controls go (before the script engine ends).
    virtual void finish() = 0;
};

struct PageResult {
    int exitStatus = 0;  // 0 success, 1 uncaught error
    std::string error;   // the message of an uncaught error
};

// Runs the script's source; `name` is the file name used in error messages.
// With a surface the page gets the `page` object and runs the surface's event loop after its top
// level; an uncaught error in a button's function ends the page with that error.
PageResult runPage(const std::string& source, const std::string& name, const std::vector<std::string>& scriptArgs,
                   PageSurface* surface = nullptr);

}  // namespace host
