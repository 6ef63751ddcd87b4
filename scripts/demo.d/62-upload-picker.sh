# The upload road starts at the file picker: a page with a window places the picker, the user's
# picks come from the window script (no person on a headless run), and the page's "Send" button
# commits them into [FileList] of the upload parameter file, where the upload launcher and the
# upload program take them.
step "upload file picker: a page window picks two files and commits them to [FileList]"
for module in libBulkupFileSelection.so libDirpicker.so; do
    qorda-regsvr "$bin/$module"
done
# The demo workstation's one "drive": the demo folder, as if it were a mounted disk.
picker_drives=$demo/picker-mounts
printf '/dev/qorda-demo-disk %s ext4 rw 0 0\n' "$(printf %s "$demo" | sed 's/ /\\040/g')" > "$picker_drives"
cat > "$demo/upload-page.js" <<'JS'
var picker = new ActiveXObject("BULKUPFILESELECTION.BulkupFileSelectionCtrl.1");
picker.SetText(1, "Folders");
picker.SetText(2, "Files of the folder");
picker.SetText(3, "Files to send");
page.place(picker, 0, 0, 720, 400);
page.button("Send", function () {
    print("files committed: " + picker.Commit());
    print("[FileList] keys: " + picker.GetFileList());
    page.close();
});
JS
cat > "$demo/upload-page.script" <<SCRIPT
FoldersTreeView:$demo/files
AllFilesList:invoice 2026-001.txt
SelectFile
AllFilesList:statement.pdf
SelectFile
Send
SCRIPT
QORDA_MOUNT_TABLE=$picker_drives QORDA_UI_SCRIPT=$demo/upload-page.script \
    qorda-page --window "$demo/upload-page.js"
qorda-paramfile upload show
