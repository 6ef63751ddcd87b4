// The road of one upload as a page of the banking application drives it.
//
// qorda-page upload-page.js AUTH-URL UPLOAD-URL TOKEN MODE POST-ACTION [FILE METADATA]...
//
// MODE is "window" (StartUploadSSO), "silent" (StartUploadSSOSilent), or "resume-window" and
// "resume-silent" (ResumeUploadSSO, ResumeUploadSSOSilent). The files have been chosen
// with the file selection control, which wrote them to [FileList]; each FILE given here gets its
// METADATA text through SetMetaData. The page then polls GetStatus until the upload program has
// ended, printing every status it sees.
var auth = scriptArgs[0], upload = scriptArgs[1], token = scriptArgs[2];
var mode = scriptArgs[3], postAction = parseInt(scriptArgs[4], 10);
var control = new ActiveXObject("QORDABULKUPACTIVEX.QordaBulkupActiveXCtrl.1");

for (var i = 5; i + 1 < scriptArgs.length; i += 2)
    print("metadata " + control.SetMetaData(scriptArgs[i], scriptArgs[i + 1]));
control.SetPostAction(postAction);

var starts = {
    "window": function () { return control.StartUploadSSO(auth, upload, token, "EN"); },
    "silent": function () { return control.StartUploadSSOSilent(auth, upload, token, "EN"); },
    "resume-window": function () { return control.ResumeUploadSSO(auth, upload, token, "EN"); },
    "resume-silent": function () { return control.ResumeUploadSSOSilent(auth, upload, token, "EN"); }
};
var started = starts[mode]();
print("start " + started);

// A page keeps polling while the program runs; 0 or below once it has ended (-2: it ended without
// closing, as a silent upload does). The program takes its mutex a moment after the start, so an
// early 0 is only trusted after a few seconds.
var last = null, seenRunning = false;
for (var poll = 0; started == 0 && poll < 2400; ++poll) {
    var status = control.GetStatus();
    if (status !== last) print("status " + status);
    last = status;
    if (status > 0) seenRunning = true;
    if (status < 0 || (status == 0 && (seenRunning || poll >= 60))) break;
    sleep(50);
}
print("end " + last);
