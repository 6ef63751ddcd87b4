# A page of the banking application scripting the controls, as the browser would.
step "controls: registered as an installer does, then scripted by a page"
for module in libQordaConfigChecker.so libQordaBulkupActiveX.so libQordaBulkdownActiveX.so libWebkickActiveX.so; do
    qorda-regsvr "$bin/$module"
done
cat > "$demo/checker-page.js" <<'JS'
var checker = new ActiveXObject("QORDACONFIGCHECKER.QordaConfigCheckerCtrl.1");
print("suite version:   " + checker.GetMSIVersion());
print("system version:  " + checker.GetOSVersion());
print("screen:          " + checker.GetScrWidth() + " x " + checker.GetScrHeight());
print("memory:          " + checker.GetPhysMem());
print("browser:         " + checker.GetBrowserName());
print("high encryption: " + checker.IsBrowserHighEncrypt());
var download = new ActiveXObject("QORDABULKDOWNACTIVEX.QordaBulkdownActiveXCtrl.1");
print("download folder defined: " + download.IsDestinationDirectoryDefined());
JS
qorda-page "$demo/checker-page.js"
