# The upload road from a bank page in a real browser: headless Chromium with the bridge extension,
# qorda-bridge as its native host, and a page served over HTTPS on loopback whose origin the
# machine allows. The page takes the file picker through `qorda` (the user's picks come from the ui
# script), then starts the upload through the upload launcher and polls it to the end.
browser_driver=$root/tests/bridge-browser
browser_extension=$bin/../bridge/extension-chromium
if [ ! -x /usr/bin/chromium ] || [ ! -d "$browser_driver/node_modules/playwright-core" ] ||
    ! command -v node >/dev/null || [ ! -f "$browser_extension/manifest.json" ]; then
    step "browser upload: skipped (no chromium, node or playwright-core here; scripts/setup.sh installs them)"
else
    step "browser upload: a page server on loopback, its origin allowed, the bridge registered in a browser profile"
    browser_demo=$demo/browser
    rm -rf "$browser_demo"
    mkdir -p "$browser_demo"/{pages,home,profile/NativeMessagingHosts} "$demo/browser-outbox"
    qorda-regsvr "$bin/libBulkupFileSelection.so"
    qorda-regsvr "$bin/libQordaBulkupActiveX.so"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
        -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
        -keyout "$browser_demo/page-key.pem" -out "$browser_demo/page-cert.pem" 2>/dev/null
    page_spki=$(openssl x509 -in "$browser_demo/page-cert.pem" -pubkey -noout |
        openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64)
    page_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >> "$QORDA_MACHINE_DIR/registry.reg" <<REG

[HKEY_LOCAL_MACHINE\\Software\\Orvalis\\Bridge]
"AllowedOrigins"="https://localhost:$page_port"
REG
    cat > "$browser_demo/profile/NativeMessagingHosts/com.orvalis.qorda_bridge.json" <<JSON
{
  "name": "com.orvalis.qorda_bridge",
  "description": "Qorda workstation bridge",
  "path": "$bin/qorda-bridge",
  "type": "stdio",
  "allowed_origins": ["chrome-extension://dnmgjbmomeookhkhfpphomobgnpaahfm/"]
}
JSON
    cat > "$browser_demo/config.json" <<JSON
{
  "extension": "$browser_extension",
  "extensionId": "dnmgjbmomeookhkhfpphomobgnpaahfm",
  "profile": "$browser_demo/profile",
  "key": "$browser_demo/page-key.pem",
  "cert": "$browser_demo/page-cert.pem",
  "spki": "$page_spki",
  "bridge": "$bin/qorda-bridge",
  "port": $page_port,
  "pages": "$browser_demo/pages",
  "limitSeconds": 150
}
JSON
    echo "the bank page: https://localhost:$page_port/ (allowed); the host: $bin/qorda-bridge"

    # The page: the picker first, then the launcher with what was picked.
    cat > "$browser_demo/pages/upload.html" <<'HTML'
<!doctype html>
<html><head><meta charset="utf-8"><title>Send files to the bank</title></head>
<body>
<h1>Send files to the bank</h1>
<pre id="log"></pre>
<script>
const log = (line) => { document.getElementById('log').textContent += line + '\n'; };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const query = new URLSearchParams(location.search);

async function pickFiles() {
  const picker = await qorda.create('BULKUPFILESELECTION.BulkupFileSelectionCtrl.1');
  await picker.SetText(1, 'Folders');
  await picker.SetText(2, 'Files of the folder');
  await picker.SetText(3, 'Files to send');
  // The user picks in the picker's panel; what is picked so far goes to [FileList] each time.
  let keys = '';
  for (let i = 0; i < 20 && !keys; ++i) {
    keys = await picker.GetFileList();
    if (!keys) await sleep(250);
  }
  if (keys) {
    await sleep(1000);
    keys = await picker.GetFileList();
  }
  log('files picked: ' + (keys ? keys.split('|').length : 0));
  await picker.release();
  return keys;
}

async function upload() {
  const launcher = await qorda.create('QORDABULKUPACTIVEX.QordaBulkupActiveXCtrl.1');
  await launcher.SetPostAction(2);
  const started = await launcher.StartUploadSSOSilent(query.get('auth'), query.get('upload'), 'demo token', 'EN');
  log('start ' + started);
  let last = null, running = false;
  for (let poll = 0; started === 0 && poll < 1200; ++poll) {
    const status = await launcher.GetStatus();
    if (status !== last) log('status ' + status);
    last = status;
    if (status > 0) running = true;
    if (status < 0 || (status === 0 && (running || poll >= 60))) break;
    await sleep(50);
  }
  log('end ' + last);
  return started === 0 && last === -2;
}

async function main() {
  if (typeof window.qorda !== 'object')
    await new Promise((resolve, reject) => {
      window.addEventListener('qordaready', resolve, { once: true });
      setTimeout(() => reject(new Error('this page has no workstation bridge')), 10000);
    });
  log('qorda is here');
  if (query.get('step') === 'pick') return pickFiles().then(() => true);
  return upload();
}

main().then(
  (ok) => { document.body.dataset.state = ok ? 'done' : 'failed'; },
  (error) => { log('failed: ' + error.message + (error.hresult ? ' (' + error.hresult + ')' : '')); document.body.dataset.state = 'failed'; },
);
</script>
</body></html>
HTML

    run_browser_page() {  # run_browser_page QUERY: the page's log; fails unless the page ends "done"
        local result
        result=$(HOME=$browser_demo/home node "$browser_driver/run.mjs" "$browser_demo/config.json" page \
            "upload.html?$1" 90 | sed -n 's/^RESULT //p')
        printf '%s' "$result" | python3 -c 'import json, sys; r = json.load(sys.stdin); print(r["log"], end=""); sys.exit(r["state"] != "done")'
    }

    step "browser upload: the page takes the file picker through qorda; the ui script stands in for the user's picks"
    printf 'Salaries April 2026\r\n' > "$demo/browser-outbox/salaries-2026-04.txt"
    head -c 150000 /dev/urandom > "$demo/browser-outbox/receipts.zip"
    printf '/dev/qorda-demo-disk %s ext4 rw 0 0\n' "$(printf %s "$demo" | sed 's/ /\\040/g')" > "$browser_demo/mounts"
    printf '%s\n' "FoldersTreeView:$demo/browser-outbox" "AllFilesList:salaries-2026-04.txt" SelectFile \
        "AllFilesList:receipts.zip" SelectFile > "$browser_demo/picks.script"
    QORDA_MOUNT_TABLE=$browser_demo/mounts QORDA_UI_SCRIPT=$browser_demo/picks.script run_browser_page "step=pick"
    # The picker's panel is a window of qorda-bridge; the script made the picks in it.
    qorda-paramfile upload show | grep -q '^\[FileList\] 2 files' || { echo "the picks did not reach [FileList]"; exit 1; }
    qorda-paramfile upload show | sed -n '/^\[FileList\]/,/^\[EffectiveFileList\]/p' | sed '$d'

    step "browser upload: the page starts the upload through the launcher and polls it to the end"
    received_before=$(ls "$demo/bank/uploads" | wc -l)
    run_browser_page "step=upload&auth=$bank/auth&upload=$bank/upload"
    [ "$(ls "$demo/bank/uploads" | wc -l)" -gt "$received_before" ] || { echo "the bank received nothing"; exit 1; }
    tar -tvzf "$(ls -t "$demo/bank/uploads"/*.bin | head -n 1)"
    ls "$demo/browser-outbox"
fi
