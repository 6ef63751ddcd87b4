# Counterparties of an older desktop product's databases, exported to the XML the bank imports.
step "counterparties: MultiCash databases exported to XML"
mkdir -p "$demo/multicash"
qorda-zdb-fixtures "$demo/multicash" 5 5 3
QordaCounterpartiesCollector --from-dir "$demo/multicash" --output "$demo/counterparties.xml"
xmllint --noout "$demo/counterparties.xml" && echo "counterparties.xml is well-formed XML"
head -n 30 "$demo/counterparties.xml"

step "counterparties: the collector's window, searching a disk and saving where the script says"
# The "disks" of this demo: the demo folder alone, as a fixed disk.
printf '/dev/demo %s ext4 rw 0 0\n' "$demo/multicash" >"$demo/mounts"
printf '%s\n' RBtnAnyDir ButtonExtract Check0 Check1 ToolButtonGo "$demo/collected.xml" OK ButtonClose \
    >"$demo/collector-script.txt"
QORDA_MOUNT_TABLE=$demo/mounts QORDA_UI_SCRIPT=$demo/collector-script.txt QORDA_UI_SNAPSHOTS=$demo/snapshots \
    QordaCounterpartiesCollector
cmp "$demo/counterparties.xml" "$demo/collected.xml" && echo "the window saved the same XML as the batch mode"
ls "$demo/snapshots"

step "counterparties: the export control from a page"
qorda-regsvr "$bin/libExportQordaCounterpartiesActiveX.so"
cat >"$demo/export-page.js" <<PAGE
var x = new ActiveXObject("ExportQordaCounterpartiesActiveX.ExportQordaCounterparties");
print("GetCurrentDBLocalisation: \"" + x.GetCurrentDBLocalisation + "\"");
print("ExportCounterpartiesFromDir: " + x.ExportCounterpartiesFromDir("$demo/multicash"));
PAGE
qorda-page "$demo/export-page.js"
