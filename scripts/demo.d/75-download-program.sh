# The road of one download: a page sets the destination folder and starts the download through the
# download launcher, which checks and starts the signed download program from "InstallRoot"; the
# program fetches the bank's archive in chunks and unpacks it; the page polls the status.
step "download program: the page starts a download through the launcher and polls until the files are there"
# The build's signing root joins the machine's ROOT store, so that the launcher trusts the programs.
signing_root=$root/build/release/signing/dev-root-ca.cer
thumbprint=$(openssl x509 -inform DER -in "$signing_root" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
mkdir -p "$QORDA_MACHINE_DIR/certstore/ROOT"
cp "$signing_root" "$QORDA_MACHINE_DIR/certstore/ROOT/$thumbprint.cer"
cat >> "$QORDA_MACHINE_DIR/registry.reg" <<REG

[HKEY_LOCAL_MACHINE\\Software\\Orvalis]
"InstallRoot"="$bin"
REG
qorda-regsvr "$bin/libQordaBulkdownActiveX.so"

mkdir -p "$demo/bank-documents" "$demo/received"
printf 'Account statement 2026-11\r\nClosing balance: 12 345.67 EUR\r\n' > "$demo/bank-documents/statement-2026-11.txt"
head -c 300000 /dev/urandom > "$demo/bank-documents/camt053-2026-11.xml"
printf 'Fee notice\r\n' > "$demo/bank-documents/fees.txt"
tar -czf "$demo/bank/documents.tar.gz" -C "$demo/bank-documents" statement-2026-11.txt camt053-2026-11.xml fees.txt
curl -s --cacert "$demo/bank/ca.pem" \
    -d "download_file=$demo/bank/documents.tar.gz&download_chunk_size=65536" "$bank/control/config" >/dev/null

cat > "$demo/download-page.js" <<JS
var download = new ActiveXObject("QORDABULKDOWNACTIVEX.QordaBulkdownActiveXCtrl.1");
download.SetDestinationDirectory("$demo/received");
print("destination folder defined: " + download.IsDestinationDirectoryDefined());
print("StartDownloadSSOSilent: " + download.StartDownloadSSOSilent("$bank/auth", "$bank/download", "demo token", "EN"));
JS
cat > "$demo/download-status.js" <<'JS'
print(new ActiveXObject("QORDABULKDOWNACTIVEX.QordaBulkdownActiveXCtrl.1").GetStatus());
JS
qorda-page "$demo/download-page.js"
status=
for _ in $(seq 150); do
    status=$(qorda-page "$demo/download-status.js")
    # Running: the state's number; ended: -2 once a download was under way.
    [ "$status" = -2 ] && break
    sleep 0.2
done
echo "GetStatus: $status (-2: the program ended after its download)"
ls -l "$demo/received"
for f in "$demo/bank-documents"/*; do cmp "$f" "$demo/received/$(basename "$f")"; done
echo "every document arrived byte for byte"

step "download program in its dialog: the same road with the window (offscreen here), OK pressed by a script"
mkdir -p "$demo/received-dialog" "$demo/snapshots"
chmod 700 "$XDG_RUNTIME_DIR"  # the window toolkit wants its runtime folder private
cat > "$demo/download-dialog-page.js" <<JS
var download = new ActiveXObject("QORDABULKDOWNACTIVEX.QordaBulkdownActiveXCtrl.1");
download.SetDestinationDirectory("$demo/received-dialog");
print("StartDownloadSSO: " + download.StartDownloadSSO("$bank/auth", "$bank/download", "demo token", "EN"));
JS
echo ok > "$demo/download-dialog-script.txt"
QORDA_UI_SCRIPT="$demo/download-dialog-script.txt" QORDA_UI_SNAPSHOTS="$demo/snapshots" \
    qorda-page "$demo/download-dialog-page.js"
seen_running=
for _ in $(seq 150); do
    status=$(qorda-page "$demo/download-status.js")
    # Running: the state's number; the dialog writes "Closed" on OK, so 0 once the program has ended.
    [ "$status" -gt 0 ] && seen_running=1
    [ -n "$seen_running" ] && [ "$status" -le 0 ] && break
    sleep 0.2
done
echo "GetStatus: $status"
ls "$demo/received-dialog"
ls "$demo/snapshots"/bulkdown-*.png
