# The road of one upload: a page picks files, sets their metadata and starts the upload program
# through the upload launcher; the signed program authenticates with the demo bank, packs, sends the
# chunks and completes; the page polls the status until the end; then what the bank received.
step "upload road: the launcher registered, the signing root trusted, the program's folder recorded"
qorda-regsvr "$bin/libQordaBulkupActiveX.so"
signing_root=$bin/../signing/dev-root-ca.cer
thumbprint=$(openssl x509 -inform DER -in "$signing_root" -noout -fingerprint -sha1 | cut -d= -f2 | tr -d : )
mkdir -p "$QORDA_MACHINE_DIR/certstore/ROOT"
cp "$signing_root" "$QORDA_MACHINE_DIR/certstore/ROOT/$thumbprint.cer"
grep -i '"InstallRoot"' "$QORDA_MACHINE_DIR/registry.reg"

step "upload road: the user picks two files (the file selection control writes [FileList])"
mkdir -p "$demo/outbox"
printf 'Payroll March 2026\r\n' > "$demo/outbox/payroll-2026-03.txt"
head -c 300000 /dev/urandom > "$demo/outbox/scans.zip"
qorda-paramfile upload files "$demo/outbox/payroll-2026-03.txt" "$demo/outbox/scans.zip"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then upload_mode=window; else upload_mode=silent; fi
step "upload road: the page starts the upload ($upload_mode mode) and polls GetStatus until the end"
received_before=$(ls "$demo/bank/uploads" | wc -l)
qorda-page "$root/tools/pages/upload-page.js" "$bank/auth" "$bank/upload" "demo token" "$upload_mode" 2 \
    "$demo/outbox/payroll-2026-03.txt" "ref=PAY-0326;type=payroll"

step "upload road: what the bank received, read by GNU tar"
package=$(ls -t "$demo/bank/uploads"/*.bin | head -n 1)
[ "$(ls "$demo/bank/uploads" | wc -l)" -gt "$received_before" ] || { echo "the bank received nothing"; exit 1; }
tar -tvzf "$package"
step "upload road: the sent files renamed with their date (post action 2); the metadata file is gone"
ls "$demo/outbox"
tail -n 8 "$demo/logs/Upload.log"
