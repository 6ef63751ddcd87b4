# Windows without a screen: this demo workstation lets scripted answers stand in for a person's
# consent (as tests do; an installed suite does not), and every window from here on writes
# pictures of itself into build/demo/snapshots. Rootplant's control-panel box is the first.
step "windows: scripted consent allowed on this demo workstation, pictures of every window"
cat >> "$QORDA_MACHINE_DIR/registry.reg" <<REG

[HKEY_LOCAL_MACHINE\\Software\\Orvalis]
"UiScriptAllowed"=dword:00000001
REG
export QORDA_UI_SNAPSHOTS=$demo/snapshots
Rootplant /CONTROLPANEL /LANGUAGEOFFSET:1000 "/FILE:$demo/bank/ca.der" || true
tail -n 1 "$QORDA_UI_JOURNAL"
ls "$QORDA_UI_SNAPSHOTS"
