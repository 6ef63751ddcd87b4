# The local demo bank on loopback: its root CA installed as an installer does, then one upload of the
# demo files and one download of what the bank received, over HTTPS through the transfer session code.
step "workstation set-up: the suite's registry entries and the diagnostic log folder"
qorda-setup --environment test
cat >> "$QORDA_MACHINE_DIR/registry.reg" <<REG

[HKEY_LOCAL_MACHINE\\Software\\Orvalis]
"LogDir"="$demo/logs"
"DebugMode"=dword:00000001
REG

step "the demo bank: HTTPS on 127.0.0.1 with a root CA of its own"
mkdir -p "$demo/bank"
python3 "$bin/qorda-bank-server" --cert-dir "$demo/bank" --port-file "$demo/bank/port" > "$demo/bank/server.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$demo/bank/port" ] && break; sleep 0.1; done
port=$(cat "$demo/bank/port")
bank=https://127.0.0.1:$port
echo "listening on $bank"

step "Rootplant installs the bank's root CA into the machine's trusted root store"
Rootplant /BATCH "/FILE:$demo/bank/ca.der" "/LOGFILE:$demo/logs/rootplant.log"
ls "$QORDA_MACHINE_DIR/certstore/ROOT"

step "upload: the demo files sent to the bank as one package in chunks"
qorda-transfer upload "$bank/auth" "$bank/upload" "demo token" \
    "$demo/files/invoice 2026-001.txt:$demo/files/invoice.meta" "$demo/files/statement.pdf"

step "download: the bank sends the package back; it is unpacked into the download folder"
curl -s --cacert "$demo/bank/ca.pem" -d "download_file=$demo/bank/uploads/S0001.bin" "$bank/control/config" >/dev/null
mkdir -p "$demo/downloads"
qorda-transfer download "$bank/auth" "$bank/download" "demo token" "$demo/downloads"
cmp "$demo/files/statement.pdf" "$demo/downloads/statement.pdf" && echo "statement.pdf came back byte for byte"

step "the diagnostic logs of both transfers"
tail -n 6 "$demo/logs/Upload.log" "$demo/logs/Download.log"
