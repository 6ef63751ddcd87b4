# An e-payment message as the bank's server sends it, decoded as the signing control decodes it.
step "e-payment: a server message decoded"
epayment-builder --payments 3 --out "$demo/epayment.b64"
qorda-epayment-dump "$demo/epayment.b64"

# The signing road: the bank's PKI, a SoftHSM2 token provisioned as the user's card, its
# certificates registered in the personal store, the OCSP responder on loopback, and a page that
# signs the bank's message with the control; the bank's side then checks the reply.
step "e-payment: the bank's test PKI and the user's smart card (SoftHSM2)"
ep=$demo/epayment
mkdir -p "$ep/tokens"
ca_dn=$(epayment-bank pki "$ep/bank" --bits 2048)
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$ep/tokens" > "$ep/softhsm2.conf"
export SOFTHSM2_CONF=$ep/softhsm2.conf
softhsm_module=/usr/lib/softhsm/libsofthsm2.so
epayment-bank card "$ep/bank" --module "$softhsm_module" --pin 123456 --bits 2048
qorda-card provider "Qorda Smart Card Provider" "$softhsm_module"
qorda-card list
qorda-card register

step "e-payment: the platform CA in the machine's root store, OCSP responder on loopback"
root_thumb=$(openssl x509 -inform DER -in "$ep/bank/root.der" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
mkdir -p "$QORDA_MACHINE_DIR/certstore/ROOT"
cp "$ep/bank/root.der" "$QORDA_MACHINE_DIR/certstore/ROOT/$root_thumb.cer"
epayment-bank ocsp-index "$ep/bank" > "$ep/ocsp-index.txt"
python3 "$bin/qorda-ocsp-responder" --index "$ep/ocsp-index.txt" --ca "$ep/bank/root.pem" \
    --signer "$ep/bank/responder.pem" --key "$ep/bank/responder.key" --port-file "$ep/ocsp-port" > "$ep/ocsp.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$ep/ocsp-port" ] && break; sleep 0.1; done
ocsp_port=$(cat "$ep/ocsp-port")
cat >> "$QORDA_MACHINE_DIR/registry.reg" <<REG

[HKEY_LOCAL_MACHINE\\Software\\Orvalis]
"system"="test"
"UiScriptAllowed"=dword:00000001

[HKEY_LOCAL_MACHINE\\Software\\Orvalis\\Kalp\\CA\\test]
"DN"="$ca_dn"

[HKEY_LOCAL_MACHINE\\Software\\Orvalis\\Kalp\\OCSP\\test]
"URI"="http://127.0.0.1:$ocsp_port/"

[HKEY_LOCAL_MACHINE\\Software\\Orvalis\\TolvActiveX]
"LogDir"="$demo/logs"
"LogLevel"=dword:00000001
"DontUseOcsp"=dword:00000000

[HKEY_LOCAL_MACHINE\\Software\\Orvalis\\TolvActiveX\\test]
"SignerSubOID"="77"
REG
qorda-regsvr "$bin/libTolvActiveX.so"

step "e-payment: a page signs the bank's message (scripted agreement and PIN); the bank checks the reply"
cat > "$ep/sign.js" <<'JS'
var control = new ActiveXObject('TOLVACTIVEX.TolvActiveXCtrl.1');
var result = control.TolvSignEPayment(scriptArgs[0]);
print('TolvSignEPayment returned ' + result);
if (result == 0) print(control.TolvSignedReply);
JS
for kind in plain encrypted; do
    flag=; [ "$kind" = encrypted ] && flag=--encrypted
    epayment-bank message "$ep/bank" --payments 3 $flag --out "$ep/message-$kind.b64"
    # The plain message: agree, then the PIN for each signature; the encrypted one asks the PIN
    # first, to decrypt the payments.
    if [ "$kind" = plain ]; then printf 'next\nnext\nagree\n123456\n123456\n'; else printf '123456\nagree\n123456\n'; fi > "$ep/ui-script.txt"
    QORDA_UI_SCRIPT=$ep/ui-script.txt qorda-page "$ep/sign.js" "$(cat "$ep/message-$kind.b64")" > "$ep/page-$kind.out"
    head -1 "$ep/page-$kind.out"
    sed -n 2p "$ep/page-$kind.out" > "$ep/reply-$kind.b64"
    epayment-bank verify-reply "$ep/bank" --message "$ep/message-$kind.b64" --reply "$ep/reply-$kind.b64"
done
grep -h "Epayment processing\|OCSP\|signature completed" "$demo"/logs/TolvActiveX*.log | tail -8
