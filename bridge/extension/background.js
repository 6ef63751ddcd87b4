// The background worker: one native host process per page. Each content script connects a port
// named "qorda"; the worker starts qorda-bridge for it and forwards requests, stamping each with
// the origin the browser reports for the sender (never one the page wrote), and the answers back.
'use strict';

const HOST_NAME = 'com.orvalis.qorda_bridge';
// The fields of a request a page may set; everything else is dropped.
const REQUEST_FIELDS = ['id', 'op', 'progid', 'handle', 'name', 'args', 'value'];

function originOf(sender) {
  if (sender.origin) return sender.origin;
  try {
    return new URL(sender.url).origin;
  } catch (e) {
    return '';
  }
}

chrome.runtime.onConnect.addListener((page) => {
  if (page.name !== 'qorda' || !page.sender || page.sender.id !== chrome.runtime.id) return;
  const origin = originOf(page.sender);
  if (!origin.startsWith('https://')) {
    page.disconnect();
    return;
  }
  let host;
  try {
    host = chrome.runtime.connectNative(HOST_NAME);
  } catch (e) {
    page.disconnect();
    return;
  }
  let open = true;
  const close = () => {
    if (!open) return;
    open = false;
    // Closing the host's port ends the host, which releases the page's controls.
    try { host.disconnect(); } catch (e) { /* already gone */ }
    try { page.disconnect(); } catch (e) { /* already gone */ }
  };
  host.onMessage.addListener((answer) => {
    if (open) page.postMessage(answer);
  });
  host.onDisconnect.addListener(close);
  page.onDisconnect.addListener(close);
  page.onMessage.addListener((request) => {
    if (!open || request === null || typeof request !== 'object') return;
    const forwarded = {};
    for (const field of REQUEST_FIELDS) {
      if (Object.prototype.hasOwnProperty.call(request, field)) forwarded[field] = request[field];
    }
    forwarded.origin = origin;
    host.postMessage(forwarded);
  });
});
