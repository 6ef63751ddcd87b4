// The content script: asks the host whether this page's origin may use the controls (the host
// reads the machine's allow-list), and only then gives the page `window.qorda` (page.js) and a
// private channel to it. A page on any other origin gets nothing.
'use strict';

(() => {
  const HELLO_ID = 'qorda-hello';
  const bridge = chrome.runtime.connect({ name: 'qorda' });
  let pagePort = null;

  function offerToPage() {
    const channel = new MessageChannel();
    pagePort = channel.port1;
    pagePort.onmessage = (event) => {
      try {
        bridge.postMessage(event.data);
      } catch (e) {
        // A value the browser cannot pass on as JSON (a BigInt, say): the call fails, not hangs.
        const id = event.data && event.data.id;
        if (typeof id === 'number' || typeof id === 'string') {
          pagePort.postMessage({
            id,
            error: { hresult: '0x80020005', number: -2147352571, message: 'an argument cannot be passed on: ' + e.message },
          });
        }
      }
    };
    const script = document.createElement('script');
    script.src = chrome.runtime.getURL('page.js');
    script.onload = () => {
      script.remove();
      window.postMessage({ qordaBridge: 'connect' }, window.location.origin, [channel.port2]);
    };
    (document.head || document.documentElement).appendChild(script);
  }

  bridge.onMessage.addListener((answer) => {
    if (pagePort) {
      pagePort.postMessage(answer);
    } else if (answer && answer.id === HELLO_ID && 'result' in answer) {
      offerToPage();
    } else {
      bridge.disconnect();
    }
  });
  bridge.onDisconnect.addListener(() => {
    if (pagePort) pagePort.postMessage({ qordaBridge: 'closed' });
  });
  bridge.postMessage({ id: HELLO_ID, op: 'echo', value: null });
})();
