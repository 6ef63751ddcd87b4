// window.qorda, in the page's own world:
//
//   const checker = await qorda.create('QORDACONFIGCHECKER.QordaConfigCheckerCtrl.1');
//   const width = await checker.GetScrWidth();        // any method of the control
//   const colour = await picker.get('BackColor');     // property get
//   await picker.set('BackColor', 0x00FFFFFF);        // property put
//   await picker.release();
//   await qorda.echo(value);                            // the channel alone, for measurements
//
// A failed call rejects with an Error carrying `number` (the HRESULT as a signed number) and
// `hresult` ("0x80020005"). The object appears only on pages the machine allows; the event
// "qordaready" on window says when it is there.
'use strict';

(() => {
  if (window.qorda) return;
  let port = null;
  let closed = false;
  let nextId = 1;
  const waiting = new Map();
  const queued = [];

  function closedError() {
    const error = new Error('the connection to the workstation controls is closed');
    error.number = -2147418113;  // E_UNEXPECTED
    error.hresult = '0x8000FFFF';
    return error;
  }

  function send(request) {
    return new Promise((resolve, reject) => {
      if (closed) {
        reject(closedError());
        return;
      }
      const message = Object.assign({}, request, { id: nextId++ });
      waiting.set(message.id, { resolve, reject });
      if (port) port.postMessage(message);
      else queued.push(message);
    });
  }

  function settle(answer) {
    if (answer && answer.qordaBridge === 'closed') {
      closed = true;
      for (const pending of waiting.values()) pending.reject(closedError());
      waiting.clear();
      return;
    }
    const pending = answer && waiting.get(answer.id);
    if (!pending) return;
    waiting.delete(answer.id);
    if (answer.error) {
      const error = new Error(answer.error.message);
      error.number = answer.error.number;
      error.hresult = answer.error.hresult;
      pending.reject(error);
    } else {
      pending.resolve(answer.result);
    }
  }

  const plain = (result) => (result.value === null ? undefined : result.value);

  function controlObject(handle, name) {
    const members = {
      get: (property) => send({ op: 'get', handle, name: String(property) }).then(plain),
      set: (property, value) => send({ op: 'put', handle, name: String(property), value }).then(() => undefined),
      release: () => send({ op: 'release', handle }).then(() => undefined),
      toString: () => '[object QordaControl ' + name + ']',
    };
    return new Proxy(Object.freeze({}), {
      get(target, key) {
        if (typeof key !== 'string' || key === 'then') return undefined;  // not a promise
        if (Object.prototype.hasOwnProperty.call(members, key)) return members[key];
        return (...args) => send({ op: 'invoke', handle, name: key, args }).then(plain);
      },
    });
  }

  const qorda = Object.freeze({
    create: (progid) =>
      send({ op: 'create', progid: String(progid) }).then((result) => controlObject(result.handle, String(progid))),
    echo: (value) => send({ op: 'echo', value }),
  });

  window.addEventListener('message', function connect(event) {
    if (event.source !== window || !event.data || event.data.qordaBridge !== 'connect' || !event.ports[0]) return;
    window.removeEventListener('message', connect);
    port = event.ports[0];
    port.onmessage = (message) => settle(message.data);
    for (const message of queued.splice(0)) port.postMessage(message);
    Object.defineProperty(window, 'qorda', { value: qorda, enumerable: true });
    window.dispatchEvent(new Event('qordaready'));
  });
})();
