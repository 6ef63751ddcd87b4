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
#pragma once

#include <string>
#include <vector>

namespace host {

struct PageResult {
    int exitStatus = 0;       // 0 success, 1 uncaught error
    std::string error;        // the message of an uncaught error
};

// Runs the script's source; `name` is the file name used in error messages.
PageResult runPage(const std::string& source, const std::string& name, const std::vector<std::string>& scriptArgs);

}  // namespace host
